#pragma once
// A packaged picture drawn to fit its box (aspect kept, centred), and the tile's heart and lungs.

#include <QPixmap>
#include <QString>
#include <QWidget>

namespace pulsa {

class PictureIcon : public QWidget {
    Q_OBJECT
public:
    explicit PictureIcon(QString pictureName, QWidget* parent = nullptr);
    const QString& pictureName() const { return m_pictureName; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_pictureName;
    QPixmap m_cache;
};

class HeartIcon : public PictureIcon {
    Q_OBJECT
public:
    static inline const QString kPicture = QStringLiteral("heart-128");
    explicit HeartIcon(QWidget* parent = nullptr) : PictureIcon(kPicture, parent) {}
};

class LungsIcon : public PictureIcon {
    Q_OBJECT
public:
    static inline const QString kPicture = QStringLiteral("lungs-128");
    explicit LungsIcon(QWidget* parent = nullptr) : PictureIcon(kPicture, parent) {}
};

}  // namespace pulsa
