#ifndef BRINDLOW_DASHBOARD_CAMERALINK_H
#define BRINDLOW_DASHBOARD_CAMERALINK_H

#include <QByteArray>
#include <QObject>
#include <QString>

class QTcpSocket;

// A byte pipe to a camera board, with an opening and an end. `open()` returns
// at once; exactly one of opened() or closed(why) follows, and after opened()
// closed(why) follows when the link is lost. `write` sends only while open.
// `close()` ends the link quietly (no closed() follows) and for good.
class CameraLink : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual void write(const QByteArray &bytes) = 0;

Q_SIGNALS:
    void opened();
    void closed(const QString &why);
    void received(const QByteArray &bytes);
};

// A camera board reached at an address over TCP (IPv4 or IPv6).
class CameraTcpLink : public CameraLink
{
    Q_OBJECT

public:
    CameraTcpLink(const QString &host, int port, QObject *parent = nullptr);
    ~CameraTcpLink() override;

    void open() override;
    void close() override;
    bool isOpen() const override { return mOpen; }
    void write(const QByteArray &bytes) override;

    QString host() const { return mHost; }
    int port() const { return mPort; }

private:
    void onConnected();
    void onDisconnected();
    void onError();
    // Reports the end of this attempt, once.
    void end(const QString &why);

    QString mHost;
    int mPort;
    QTcpSocket *mSocket;
    bool mOpen = false;
    bool mEnded = false;
};

#endif // BRINDLOW_DASHBOARD_CAMERALINK_H
