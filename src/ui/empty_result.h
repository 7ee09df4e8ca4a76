#pragma once
// The picture shown in place of an empty list: an empty bowl, 72 × 72, in the disabled colour,
// centred in the view; no text.

#include <QWidget>

namespace pulsa {

class EmptyResult : public QWidget {
    Q_OBJECT
public:
    static inline const QString kPicture = QStringLiteral("empty_bowl");
    static constexpr int kSize = 72;

    explicit EmptyResult(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {kSize, kSize}; }
    QSize minimumSizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace pulsa
