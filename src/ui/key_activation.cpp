#include "key_activation.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace pulsa {

namespace {

class EnterClicks : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        auto* button = static_cast<QAbstractButton*>(watched);
        if (!key->isAutoRepeat() && button->isEnabled())
            button->click();
        return true;
    }
};

}  // namespace

void activateOnEnter(QAbstractButton* button)
{
    button->installEventFilter(new EnterClicks(button));
}

bool isActivationKey(const QKeyEvent& event)
{
    if (event.isAutoRepeat())
        return false;
    const int key = event.key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

}  // namespace pulsa
