#pragma once
// The ECG-record picture as a one-colour icon: sized like the surrounding icons (24 by default) and
// tinted with their colour, whose opacity is multiplied by their opacity when that is not 1.

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include <optional>

namespace pulsa {

class EcgRecordIcon : public QWidget {
    Q_OBJECT
public:
    static inline const QString kPicture = QStringLiteral("ecg_record");

    explicit EcgRecordIcon(std::optional<int> size = std::nullopt, std::optional<QColor> color = std::nullopt,
                           qreal opacity = 1.0, QWidget* parent = nullptr);

    // The tint actually used: the colour (default black at 87 %) with its alpha times the opacity.
    QColor effectiveColor() const;
    int iconSize() const { return m_size; }

    // The same picture as an icon for buttons.
    static QIcon icon(const QColor& color, int size = 24);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_size;
    QColor m_color;
    qreal m_opacity;
};

}  // namespace pulsa
