#include "standin/winuser.h"

namespace standin {

QEvent::Type NativeMessageEvent::eventType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

} // namespace standin
