#include "sessionsettings.h"

#include <QFile>
#include <QLocale>

namespace {

QString normalisedUuid(const QString &uuid)
{
    return uuid.toUpper().remove(u' ');
}

template<typename Element>
void writeArray(QSettings &settings, const QString &name, const QList<Element> &items,
                const std::function<void(QSettings &, const Element &)> &writeOne)
{
    settings.remove(name);
    settings.beginWriteArray(name, int(items.size()));
    for (int i = 0; i < items.size(); ++i) {
        settings.setArrayIndex(i);
        writeOne(settings, items.at(i));
    }
    settings.endArray();
}

} // namespace

QString SessionSettings::defaultHubServer()
{
    return QStringLiteral("hub.brindlow.tools");
}

void SessionSettings::load(QSettings &s)
{
    connectionType = s.value(QStringLiteral("connection_type"), 0).toInt();
    tcpServer = s.value(QStringLiteral("tcp_server"), QStringLiteral("127.0.0.1")).toString();
    tcpPort = s.value(QStringLiteral("tcp_port"), 65102).toInt();
    tcpHubServer = s.value(QStringLiteral("tcp_hub_server"), defaultHubServer()).toString();
    tcpHubPort = s.value(QStringLiteral("tcp_hub_port"), 65101).toInt();
    tcpHubId = s.value(QStringLiteral("tcp_hub_ruxo_id")).toString();
    tcpHubPassword = s.value(QStringLiteral("tcp_hub_ruxo_pass")).toString();
    udpServer = s.value(QStringLiteral("udp_server"), QStringLiteral("127.0.0.1")).toString();
    udpPort = s.value(QStringLiteral("udp_port"), 65102).toInt();
    bleAddress = s.value(QStringLiteral("ble_addr")).toString();

    bleNames.clear();
    int n = s.beginReadArray(QStringLiteral("bleNames"));
    for (int i = 0; i < n; ++i) {
        s.setArrayIndex(i);
        bleNames.insert(s.value(QStringLiteral("address")).toString(),
                        s.value(QStringLiteral("name")).toString());
    }
    s.endArray();

    blePreferred.clear();
    n = s.beginReadArray(QStringLiteral("blePreferred"));
    for (int i = 0; i < n; ++i) {
        s.setArrayIndex(i);
        blePreferred.insert(s.value(QStringLiteral("address")).toString(),
                            s.value(QStringLiteral("preferred")).toBool());
    }
    s.endArray();

    profiles.clear();
    n = s.beginReadArray(QStringLiteral("profiles"));
    for (int i = 0; i < qMin(n, maxProfiles); ++i) {
        s.setArrayIndex(i);
        MCCONF_TEMP p;
        p.current_min_scale = s.value(QStringLiteral("current_min_scale"), 1.0).toDouble();
        p.current_max_scale = s.value(QStringLiteral("current_max_scale"), 1.0).toDouble();
        p.erpm_or_speed_min = s.value(QStringLiteral("erpm_or_speed_min"), 0.0).toDouble();
        p.erpm_or_speed_max = s.value(QStringLiteral("erpm_or_speed_max"), 0.0).toDouble();
        p.duty_min = s.value(QStringLiteral("duty_min"), 0.0).toDouble();
        p.duty_max = s.value(QStringLiteral("duty_max"), 0.0).toDouble();
        p.watt_min = s.value(QStringLiteral("watt_min"), 0.0).toDouble();
        p.watt_max = s.value(QStringLiteral("watt_max"), 0.0).toDouble();
        p.name = s.value(QStringLiteral("name")).toString();
        profiles.append(p);
    }
    s.endArray();

    tcpHubDevices.clear();
    n = s.beginReadArray(QStringLiteral("tcpHubDevices"));
    for (int i = 0; i < n; ++i) {
        s.setArrayIndex(i);
        TCP_HUB_DEVICE d;
        d.server = s.value(QStringLiteral("server")).toString();
        d.port = s.value(QStringLiteral("port"), 65101).toInt();
        d.id = s.value(QStringLiteral("id")).toString();
        d.password = s.value(QStringLiteral("pw")).toString();
        tcpHubDevices.append(d);
    }
    s.endArray();

    pairedUuids.clear();
    n = s.beginReadArray(QStringLiteral("pairedUuids"));
    for (int i = 0; i < n; ++i) {
        s.setArrayIndex(i);
        pairedUuids.append(normalisedUuid(s.value(QStringLiteral("uuid")).toString()));
    }
    s.endArray();

    configurationBackups.clear();
    n = s.beginReadArray(QStringLiteral("configurationBackups"));
    for (int i = 0; i < n; ++i) {
        s.setArrayIndex(i);
        CONFIG_BACKUP b;
        b.uuid = s.value(QStringLiteral("uuid")).toString();
        b.mcconf = s.value(QStringLiteral("mcconf")).toString();
        b.appconf = s.value(QStringLiteral("appconf")).toString();
        b.customconf = s.value(QStringLiteral("customconf")).toString();
        b.name = s.value(QStringLiteral("name")).toString();
        configurationBackups.insert(b.uuid, b);
    }
    s.endArray();

    lastFwUuids.clear();
    n = s.beginReadArray(QStringLiteral("lastFwUuids"));
    for (int i = 0; i < n; ++i) {
        s.setArrayIndex(i);
        const QString local = s.value(QStringLiteral("uuidLocal")).toString().toUpper();
        const CanTarget target{s.value(QStringLiteral("uuidCan")).toString().toUpper(),
                               s.value(QStringLiteral("canId"), -1).toInt()};
        if (!local.isEmpty() && !target.uuid.isEmpty() && target.canId >= 0)
            lastFwUuids.insert(local, target);
    }
    s.endArray();

    const bool imperialLocale = QLocale::system().measurementSystem() == QLocale::ImperialUSSystem;
    useImperialUnits = s.value(QStringLiteral("useImperialUnits"), imperialLocale).toBool();
    keepScreenOn = s.value(QStringLiteral("keepScreenOn"), true).toBool();
    useWakeLock = s.value(QStringLiteral("useWakeLock"), false).toBool();
    loadQmlUiOnConnect = s.value(QStringLiteral("loadQmlUiOnConnect"), true).toBool();
    allowScreenRotation = s.value(QStringLiteral("allowScreenRotation"), false).toBool();
    speedGaugeUseNegativeValues = s.value(QStringLiteral("speedGaugeUseNegativeValues"), true).toBool();
    speedDashGauges = s.value(QStringLiteral("speedDashGauges")).toStringList();
    speedDashUseGps = s.value(QStringLiteral("speedDashUseGps"), false).toBool();
    speedDashGpsScaled = s.value(QStringLiteral("speedDashGpsScaled"), false).toBool();
    speedDashFreewheel = s.value(QStringLiteral("speedDashFreewheel"), true).toBool();
    speedDashBatteryShows =
        s.value(QStringLiteral("speedDashBatteryShows"), QStringLiteral("range")).toString();
    simpleUi = s.value(QStringLiteral("simpleUi"), false).toBool();
    askQmlLoad = s.value(QStringLiteral("askQmlLoad"), true).toBool();
}

void SessionSettings::store(QSettings &s, bool darkMode) const
{
    using Entry = QPair<QString, QVariant>;

    QList<Entry> names;
    for (auto it = bleNames.cbegin(); it != bleNames.cend(); ++it)
        names.append({it.key(), it.value()});
    writeArray<Entry>(s, QStringLiteral("bleNames"), names, [](QSettings &a, const Entry &e) {
        a.setValue(QStringLiteral("address"), e.first);
        a.setValue(QStringLiteral("name"), e.second);
    });

    QList<Entry> preferred;
    for (auto it = blePreferred.cbegin(); it != blePreferred.cend(); ++it)
        preferred.append({it.key(), it.value()});
    writeArray<Entry>(s, QStringLiteral("blePreferred"), preferred, [](QSettings &a, const Entry &e) {
        a.setValue(QStringLiteral("address"), e.first);
        a.setValue(QStringLiteral("preferred"), e.second);
    });

    writeArray<MCCONF_TEMP>(s, QStringLiteral("profiles"), profiles, [](QSettings &a, const MCCONF_TEMP &p) {
        a.setValue(QStringLiteral("current_min_scale"), p.current_min_scale);
        a.setValue(QStringLiteral("current_max_scale"), p.current_max_scale);
        a.setValue(QStringLiteral("erpm_or_speed_min"), p.erpm_or_speed_min);
        a.setValue(QStringLiteral("erpm_or_speed_max"), p.erpm_or_speed_max);
        a.setValue(QStringLiteral("duty_min"), p.duty_min);
        a.setValue(QStringLiteral("duty_max"), p.duty_max);
        a.setValue(QStringLiteral("watt_min"), p.watt_min);
        a.setValue(QStringLiteral("watt_max"), p.watt_max);
        a.setValue(QStringLiteral("name"), p.name);
    });

    writeArray<TCP_HUB_DEVICE>(s, QStringLiteral("tcpHubDevices"), tcpHubDevices,
                               [](QSettings &a, const TCP_HUB_DEVICE &d) {
                                   a.setValue(QStringLiteral("server"), d.server);
                                   a.setValue(QStringLiteral("port"), d.port);
                                   a.setValue(QStringLiteral("id"), d.id);
                                   a.setValue(QStringLiteral("pw"), d.password);
                               });

    // Written over without removal: the array size tells where it ends.
    s.beginWriteArray(QStringLiteral("pairedUuids"), int(pairedUuids.size()));
    for (int i = 0; i < pairedUuids.size(); ++i) {
        s.setArrayIndex(i);
        s.setValue(QStringLiteral("uuid"), pairedUuids.at(i));
    }
    s.endArray();

    writeArray<CONFIG_BACKUP>(s, QStringLiteral("configurationBackups"), configurationBackups.values(),
                              [](QSettings &a, const CONFIG_BACKUP &b) {
                                  a.setValue(QStringLiteral("uuid"), b.uuid);
                                  a.setValue(QStringLiteral("mcconf"), b.mcconf);
                                  a.setValue(QStringLiteral("appconf"), b.appconf);
                                  a.setValue(QStringLiteral("customconf"), b.customconf);
                                  a.setValue(QStringLiteral("name"), b.name);
                              });

    using Target = QPair<QString, CanTarget>;
    QList<Target> targets;
    for (auto it = lastFwUuids.cbegin(); it != lastFwUuids.cend(); ++it) {
        if (it.value().canId >= 0 && !it.value().uuid.isEmpty() && !it.key().isEmpty())
            targets.append({it.key(), it.value()});
    }
    writeArray<Target>(s, QStringLiteral("lastFwUuids"), targets, [](QSettings &a, const Target &t) {
        a.setValue(QStringLiteral("uuidLocal"), t.first);
        a.setValue(QStringLiteral("uuidCan"), t.second.uuid);
        a.setValue(QStringLiteral("canId"), t.second.canId);
    });

    s.setValue(QStringLiteral("useImperialUnits"), useImperialUnits);
    s.setValue(QStringLiteral("keepScreenOn"), keepScreenOn);
    s.setValue(QStringLiteral("useWakeLock"), useWakeLock);
    s.setValue(QStringLiteral("loadQmlUiOnConnect"), loadQmlUiOnConnect);
    s.setValue(QStringLiteral("darkMode"), darkMode);
    s.setValue(QStringLiteral("allowScreenRotation"), allowScreenRotation);
    s.setValue(QStringLiteral("speedGaugeUseNegativeValues"), speedGaugeUseNegativeValues);
    s.setValue(QStringLiteral("speedDashGauges"), speedDashGauges);
    s.setValue(QStringLiteral("askQmlLoad"), askQmlLoad);
    restrictToOwner(s);
}

void SessionSettings::storeTcp(QSettings &s) const
{
    s.setValue(QStringLiteral("tcp_server"), tcpServer);
    s.setValue(QStringLiteral("tcp_port"), tcpPort);
    storeConnectionType(s);
}

void SessionSettings::storeTcpHub(QSettings &s) const
{
    s.setValue(QStringLiteral("tcp_hub_server"), tcpHubServer);
    s.setValue(QStringLiteral("tcp_hub_port"), tcpHubPort);
    s.setValue(QStringLiteral("tcp_hub_ruxo_id"), tcpHubId);
    s.setValue(QStringLiteral("tcp_hub_ruxo_pass"), tcpHubPassword);
    storeConnectionType(s);
}

void SessionSettings::storeUdp(QSettings &s) const
{
    s.setValue(QStringLiteral("udp_server"), udpServer);
    s.setValue(QStringLiteral("udp_port"), udpPort);
    storeConnectionType(s);
}

void SessionSettings::storeBle(QSettings &s) const
{
    s.setValue(QStringLiteral("ble_addr"), bleAddress);
    storeConnectionType(s);
}

void SessionSettings::storeConnectionType(QSettings &s) const
{
    s.setValue(QStringLiteral("connection_type"), connectionType);
    restrictToOwner(s);
}

void SessionSettings::restrictToOwner(QSettings &s)
{
    s.sync();
    if (s.format() != QSettings::NativeFormat && s.format() != QSettings::IniFormat)
        return;
    QFile::setPermissions(s.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
