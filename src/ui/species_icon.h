#pragma once
// The picture of a patient's species: dog for canine, cat for any other species, an empty box of
// the same size when the species is absent.

#include <optional>

#include "core/models.h"

#include <QPixmap>
#include <QWidget>

namespace pulsa {

class SpeciesIcon : public QWidget {
    Q_OBJECT
public:
    static inline const QString kDogPicture = QStringLiteral("dog_license");
    static inline const QString kCatPicture = QStringLiteral("cat_license");

    explicit SpeciesIcon(std::optional<Species> species, int size = 32, QWidget* parent = nullptr);

    const std::optional<Species>& species() const { return m_species; }
    // The asset drawn, or an empty string for an absent species.
    QString pictureName() const;
    static QString pictureFor(std::optional<Species> species);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<Species> m_species;
    QPixmap m_cache;
};

}  // namespace pulsa
