#pragma once
// A packaged picture drawn to fit its box (aspect kept, centred), and the tile's heart and lungs.

#include <QPixmap>
#include <QString>
#include <QWidget>

namespace pulsa {

class PictureIcon : public QWidget {
    Q_OBJECT
public:
    explicit PictureIcon(QString assetName, QWidget* parent = nullptr);
    const QString& assetName() const { return m_assetName; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_assetName;
    QPixmap m_cache;
};

class HeartIcon : public PictureIcon {
    Q_OBJECT
public:
    static inline const QString kAsset = QStringLiteral("packages/pulsa_ui/assets/heart-128.png");
    explicit HeartIcon(QWidget* parent = nullptr) : PictureIcon(kAsset, parent) {}
};

class LungsIcon : public PictureIcon {
    Q_OBJECT
public:
    static inline const QString kAsset = QStringLiteral("packages/pulsa_ui/assets/lungs-128.png");
    explicit LungsIcon(QWidget* parent = nullptr) : PictureIcon(kAsset, parent) {}
};

}  // namespace pulsa
