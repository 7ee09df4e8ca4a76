/*
 * Draws pictures named by several views and checks that something visible comes out, then covers
 * the lookup: an unknown name gives a null image, and a path gives the same drawing as the name
 * the heart icon uses.
 */
#include "ui/pulsa_pictures.h"

#include "ui/ecg_record_icon.h"
#include "ui/empty_result.h"
#include "ui/picture_icon.h"
#include "ui/species_icon.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace pulsa;

TEST(Pictures, EveryPictureOfTheViewsRenders)
{
    for (const QString& name :
         {SpeciesIcon::kDogPicture, SpeciesIcon::kCatPicture, HeartIcon::kPicture, LungsIcon::kPicture,
          EcgRecordIcon::kPicture, EmptyResult::kPicture, QStringLiteral("lumetra_logo_white")}) {
        const QImage img = PulsaPictures::image(name, QSize(64, 64));
        ASSERT_FALSE(img.isNull()) << name.toStdString();
        // Any pixel that is not fully transparent counts; 200 of the 4096 rules out an all but
        // empty picture.
        int opaque = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                opaque += qAlpha(img.pixel(x, y)) > 0;
        EXPECT_GT(opaque, 200) << name.toStdString();
    }
    EXPECT_TRUE(PulsaPictures::image("nothing", QSize(8, 8)).isNull());
    // An asset path names the drawing by its base name.
    EXPECT_EQ(PulsaPictures::image("packages/pulsa_ui/assets/heart-128.png", QSize(16, 16)),
              PulsaPictures::image(HeartIcon::kPicture, QSize(16, 16)));
}
