#ifndef BRINDLOW_SETUP_SESSIONCONNECTIONS_H
#define BRINDLOW_SETUP_SESSIONCONNECTIONS_H

#include <QList>
#include <QObject>

// The connections an object holds to one session and its command layer:
// dropped all at once when it is given another session, and when it goes.
class SessionConnections
{
public:
    SessionConnections() = default;
    ~SessionConnections() { clear(); }
    SessionConnections(const SessionConnections &) = delete;
    SessionConnections &operator=(const SessionConnections &) = delete;

    SessionConnections &operator<<(const QMetaObject::Connection &connection)
    {
        mConnections << connection;
        return *this;
    }

    void clear()
    {
        for (const QMetaObject::Connection &c : std::as_const(mConnections))
            QObject::disconnect(c);
        mConnections.clear();
    }

private:
    QList<QMetaObject::Connection> mConnections;
};

#endif // BRINDLOW_SETUP_SESSIONCONNECTIONS_H
