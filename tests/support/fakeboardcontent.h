#ifndef BRINDLOW_TESTS_FAKEBOARDCONTENT_H
#define BRINDLOW_TESTS_FAKEBOARDCONTENT_H

#include "fakeboard.h"

#include <QByteArray>
#include <QList>

#include <memory>

// What a fake controller carries besides its motor and app configurations:
// custom configurations (a compressed description each, and serialized
// values) and the compressed QML of its hardware and of its app. The board
// answers chunk reads of each and reads and writes of the custom values,
// and counts the requests.
struct FakeBoardContent
{
    QList<QByteArray> descriptions; // compressed parameter descriptions
    QList<QByteArray> values;       // serialized custom configurations
    QByteArray qmlHw, qmlApp;       // compressed QML, empty for none
    int customWrites = 0;
    bool silentOnCustomWrites = false;
    // Each answer comes this late (a link's round trip).
    int delayMs = 0;

    // Installs the responders on `node` and announces the content in its
    // firmware reply (custom configuration count, QML flags, `hwConfCrc`).
    static std::shared_ptr<FakeBoardContent> install(FakeBoard::Node &node,
                                                     const QList<QByteArray> &descriptions,
                                                     const QList<QByteArray> &values, const QByteArray &qmlHw,
                                                     const QByteArray &qmlApp, quint32 hwConfCrc);

    // A description with one group and the parameters named, as the board
    // sends it: description XML compressed the way qCompress does.
    static QByteArray compressed(const QByteArray &text);
};

#endif // BRINDLOW_TESTS_FAKEBOARDCONTENT_H
