#include "ui/pulsa_pictures.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace pulsa;

TEST(Pictures, EveryNamedAssetRenders)
{
    for (const char* name : {"packages/pulsa_ui/assets/dog_license.png", "packages/pulsa_ui/assets/cat_license.png",
                             "packages/pulsa_ui/assets/heart-128.png", "packages/pulsa_ui/assets/lungs-128.png",
                             "packages/pulsa_ui/assets/ecg_record.png", "packages/pulsa_ui/assets/empty_bowl.png",
                             "assets/lumetra_logo_white.png"}) {
        const QImage img = PulsaPictures::image(name, QSize(64, 64));
        ASSERT_FALSE(img.isNull()) << name;
        int opaque = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                opaque += qAlpha(img.pixel(x, y)) > 0;
        EXPECT_GT(opaque, 200) << name;
    }
    EXPECT_TRUE(PulsaPictures::image("nothing.png", QSize(8, 8)).isNull());
}
