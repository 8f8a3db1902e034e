#ifndef BRINDLOW_TESTS_QMLCALL_H
#define BRINDLOW_TESTS_QMLCALL_H

#include <QObject>
#include <QVariant>
#include <QtDebug>

// Calls a function a QML object declares, with up to three arguments; its
// result, or an invalid value and a warning when it has no such function.
inline QVariant qmlCall(QObject *obj, const char *method, const QVariantList &args = {})
{
    QVariant result;
    bool ok = false;
    auto arg = [&args](int i) { return Q_ARG(QVariant, args.at(i)); };
    switch (args.size()) {
    case 0:
        ok = QMetaObject::invokeMethod(obj, method, Q_RETURN_ARG(QVariant, result));
        break;
    case 1:
        ok = QMetaObject::invokeMethod(obj, method, Q_RETURN_ARG(QVariant, result), arg(0));
        break;
    case 2:
        ok = QMetaObject::invokeMethod(obj, method, Q_RETURN_ARG(QVariant, result), arg(0), arg(1));
        break;
    case 3:
        ok = QMetaObject::invokeMethod(obj, method, Q_RETURN_ARG(QVariant, result), arg(0), arg(1), arg(2));
        break;
    }
    if (!ok)
        qWarning("cannot call %s", method);
    return result;
}

#endif // BRINDLOW_TESTS_QMLCALL_H
