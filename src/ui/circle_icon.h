#pragma once
// An icon on a small circular raised surface (32 × 32, elevation 2).

#include <QIcon>
#include <QWidget>

namespace pulsa {

class CircleIcon : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 32;

    explicit CircleIcon(QIcon icon, int iconSize = 20, QWidget* parent = nullptr);
    const QIcon& icon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QIcon m_icon;
    int m_iconSize;
};

}  // namespace pulsa
