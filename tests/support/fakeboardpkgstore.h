#ifndef BRINDLOW_TESTS_FAKEBOARDPKGSTORE_H
#define BRINDLOW_TESTS_FAKEBOARDPKGSTORE_H

#include "fakeboard.h"
#include "fakeboardcode.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// The package store of a controller of the fake board as a firmware update
// sees it: its code area is the code slot of FakeBoardCode, its QML area
// takes erases (120) and writes (121) here. The store lists what the areas
// hold, the way the firmware finds it: a bare slot container at the start
// is the script installed before package lists, then every "PKG1" record
// with the container behind it (16-byte aligned). It answers INFO (166/0)
// and READ (166/5); `supported` false leaves 166 unanswered. `alter` sees
// each 166 request with the answer and returns what is sent instead.
class FakeBoardPkgStore
{
public:
    struct Package
    {
        QString name, version;
        int settingsBase = 0, settingsCount = 0;
        QByteArray code, qml;
    };

    static std::shared_ptr<FakeBoardPkgStore> install(FakeBoard::Node &node,
                                                      std::shared_ptr<FakeBoardCode> code);

    bool supported = true;
    quint32 codeSize = 131072;
    quint32 qmlSize = 131072;
    QByteArray qmlArea;
    int qmlErases = 0;
    std::function<FakeBoard::Reply(const QByteArray &request, const FakeBoard::Reply &answer)> alter;
    // Chunk writes to the QML area: the answer, or nothing to stay silent.
    std::function<FakeBoard::Reply(const QByteArray &request, const FakeBoard::Reply &answer)> alterQml;

    QList<Package> packages() const;
    // The package area layout as the firmware reads it.
    static QList<Package> parseArea(const QByteArray &area, int kind);

private:
    FakeBoard::Reply answer(const QByteArray &request);
    FakeBoard::Reply answerQml(const QByteArray &request);
    QByteArray info() const;

    std::shared_ptr<FakeBoardCode> mCode;
};

#endif // BRINDLOW_TESTS_FAKEBOARDPKGSTORE_H
