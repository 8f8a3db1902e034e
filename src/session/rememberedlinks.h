#ifndef BRINDLOW_SESSION_REMEMBEREDLINKS_H
#define BRINDLOW_SESSION_REMEMBEREDLINKS_H

#include <QObject>
#include <QVariantList>

#include <functional>

class BleLink;
class TcpHubLink;
class TcpLink;
class UdpLink;
struct SessionSettings;

// The links this installation used before (`RuxoIf.rememberedLinks`): the
// last target of each link kind, which the connect screen offers again, and
// the list of plain TCP hub devices with their passwords. Each link keeps its
// own target; the hub list lives in the session's settings record.
class RememberedLinks : public QObject
{
    Q_OBJECT

public:
    struct Links
    {
        TcpLink *tcp = nullptr;
        UdpLink *udp = nullptr;
        TcpHubLink *hub = nullptr;
        BleLink *ble = nullptr;
    };

    // `store` writes the session's settings and tells whether that worked.
    RememberedLinks(Links links, SessionSettings &prefs, std::function<bool()> store,
                    QObject *parent = nullptr);

    Q_INVOKABLE QString getLastTcpServer() const;
    Q_INVOKABLE int getLastTcpPort() const;
    Q_INVOKABLE QString getLastUdpServer() const;
    Q_INVOKABLE int getLastUdpPort() const;
    Q_INVOKABLE QString getLastBleAddr() const;
    Q_INVOKABLE QString getLastTcpHubServer() const;
    Q_INVOKABLE int getLastTcpHubPort() const;
    Q_INVOKABLE QString getLastTcpHubRuxoID() const;
    Q_INVOKABLE QString getLastTcpHubRuxoPass() const;

    // The remembered hub devices, as TCP_HUB_DEVICE values.
    Q_INVOKABLE QVariantList getTcpHubDevices() const;
    Q_INVOKABLE QVariantList getTcpHubDevs() const { return getTcpHubDevices(); }
    Q_INVOKABLE void clearTcpHubDevs();
    // Changes the password of a remembered hub device and saves the list;
    // false when no device has `uuid` or the settings could not be saved.
    Q_INVOKABLE bool updateTcpHubPassword(const QString &uuid, const QString &newPass);

    // Adds the hub link's target to the list, or updates its password, and
    // stores the settings: called when a hub link came up.
    void rememberHubDevice();

private:
    bool setHubDevicePassword(const QString &uuid, const QString &newPass);

    Links mLinks;
    SessionSettings &mPrefs;
    std::function<bool()> mStore;
};

#endif // BRINDLOW_SESSION_REMEMBEREDLINKS_H
