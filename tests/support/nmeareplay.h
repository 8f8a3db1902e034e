#ifndef BRINDLOW_TESTS_NMEAREPLAY_H
#define BRINDLOW_TESTS_NMEAREPLAY_H

#include <QByteArray>
#include <QChar>
#include <QString>

// `count` RMC sentences one second apart, each 5/1000 of a minute further
// north, all at 19.438 knots (10 m/s): a replay for QNmeaPositionInfoSource.
inline QByteArray nmeaRideReplay(int count = 3)
{
    QByteArray replay;
    for (int i = 0; i < count; ++i) {
        const QByteArray body =
            QStringLiteral("GPRMC,0905%1.000,A,5700.%2,N,01100.000,E,19.438,0.0,070326,,,A")
                .arg(i + 1, 2, 10, QChar('0'))
                .arg(i * 5, 3, 10, QChar('0'))
                .toLatin1();
        quint8 sum = 0;
        for (char c : body)
            sum ^= quint8(c);
        replay += "$" + body + "*" + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0') + "\r\n";
    }
    return replay;
}

#endif // BRINDLOW_TESTS_NMEAREPLAY_H
