/*
 * Checks which picture an icon picks for a species, and that an icon without one keeps its 32 x 32
 * size but draws nothing.
 */
#include "ui/species_icon.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace pulsa;

TEST(SpeciesIcon, PicksThePictureBySpecies)
{
    EXPECT_EQ(SpeciesIcon(Species::canine).pictureName(), SpeciesIcon::kDogPicture);
    EXPECT_EQ(SpeciesIcon(Species::feline).pictureName(), SpeciesIcon::kCatPicture);
    for (auto species : {std::optional<Species>(Species::feline), std::optional<Species>()}) {
        SpeciesIcon icon(species);
        EXPECT_EQ(icon.size(), QSize(32, 32));
        QImage drawn(32, 32, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        // DrawChildren without the window background flag leaves the transparent fill untouched
        // where the icon paints nothing.
        icon.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_EQ(qAlpha(drawn.pixel(16, 16)), species ? 255 : 0);  // absent: an empty box
    }
    EXPECT_TRUE(SpeciesIcon(std::nullopt).pictureName().isEmpty());
}
