// The application's update check against a loopback release site: the
// channel files it asks for, the stable-to-edge fallback, its error texts
// and time-out, the comparisons of builds and releases, the release notes as
// HTML, and the session's flow of notices, "what's new" and the test-build
// notice.
#include "loopbackreleasesite.h"
#include "testhome.h"

#include "firmware/appupdates.h"
#include "firmware/updatecheck.h"
#include "session/releaseserver.h"
#include "session/ruxointerface.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Its parts matter below: isNewer() is tested with the day 20240315 and the commit abcdef12, and
// the session stores that commit as appLastRunBuild.
const QString version = QStringLiteral("brindlow.20240315.abcdef12");
// Later day and another commit than the running build, so a check that finds it reports an update.
const QString newRelease = QStringLiteral("brindlow.20240401.12345678");

// Text that does not parse gives an empty object, not a failure, so a typing slip in a raw string
// below would show up as a missing field.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

// The tool commit is passed apart from the release name, so a test can let the two disagree, as
// "b.1.x" with tool "99999999" does.
QByteArray channelFile(const QString &release, const QString &tool, const QString &set)
{
    return QJsonDocument(
               QJsonObject{{"release", release}, {"set", set}, {"commits", QJsonObject{{"tool", tool}}}})
        .toJson();
}

// The notes carry no "level" and come out in the outermost list of the HTML, as the session tests
// expect.
QJsonObject release(const QString &name, const QStringList &appNotes)
{
    QJsonArray items;
    for (const QString &note : appNotes)
        items.append(QJsonObject{{"text", note}});
    return QJsonObject{{"release", name}, {"entries", QJsonObject{{"app", items}}}};
}

// The array order is kept, and callers list the newest release first. An empty array still makes a
// valid file with no releases.
QByteArray changesFile(const QJsonArray &releases)
{
    return QJsonDocument(QJsonObject{{"releases", releases}}).toJson();
}

// Runs out the time-out of every request still waiting.
void expireRequests(QObject *owner)
{
    // The search goes down the whole object tree, so it also reaches timers owned by network
    // replies deep below the owner.
    for (QTimer *timer : owner->findChildren<QTimer *>()) {
        // The interval tells request time-outs from other timers in the same tree, such as the
        // session's 1000 ms notice timer. start(0) also sets the interval to 0, so the timer fires
        // on the next turn of the event loop and no longer matches here.
        if (timer->isActive() && timer->interval() == UpdateCheck::requestTimeoutMs)
            timer->start(0);
    }
}

} // namespace

// Qt Test runs initTestCase() once, and init() and cleanup() around each test and each data row.
// Tests therefore start from cleared settings and a new site, and their local objects are gone
// before cleanup() closes that site.
class TestUpdateCheck : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> mHome;
    // Replaced by init(), so `requests` starts empty and the exact request counts in the tests
    // hold.
    std::unique_ptr<LoopbackReleaseSite> mServer;

private Q_SLOTS:
    void initTestCase()
    {
        mHome = std::make_unique<TestHome>(QStringLiteral("tst_updatecheck"));
        // Must come before a session is built: the notice and "what's new" tests compare what the
        // session stores with this version.
        QCoreApplication::setApplicationVersion(version);
        AppUpdates::install();
    }

    void init()
    {
        // Otherwise appUpdateLastNotified or appLastRunBuild left by one test would silence or
        // trigger notices in the next.
        QSettings().clear();
        // The notice is this test's own business: seen unless a test says not.
        QSettings().setValue(QStringLiteral("test_notice_seen"), version);
        mServer = std::make_unique<LoopbackReleaseSite>();
        QVERIFY(mServer->listen());
        // Set after listen(), once the site is up. The last character of the address is dropped
        // because ReleaseServer puts the slash after the base itself, as releaseSiteUrls() checks.
        qputenv("ZT_RELEASES_BASE_URL", mServer->baseUrl().chopped(1).toUtf8());
    }

    void cleanup() { mServer.reset(); }

    void releaseSiteUrls()
    {
        qputenv("ZT_RELEASES_BASE_URL", "http://example.invalid/rel");
        // Stable files lie directly under the base, while the files of another channel lie in a
        // directory of its name.
        QCOMPARE(ReleaseServer::url(QStringLiteral("archive/res_fw.rcc"), QStringLiteral("stable")),
                 QStringLiteral("http://example.invalid/rel/archive/res_fw.rcc"));
        QCOMPARE(ReleaseServer::url(QStringLiteral("archive/res_fw.rcc"), QStringLiteral("edge")),
                 QStringLiteral("http://example.invalid/rel/edge/archive/res_fw.rcc"));
        // Channel files share one directory whatever the channel. The flag picks the changes file:
        // edge-changes.json instead of edge.json.
        QCOMPARE(ReleaseServer::channelFileUrl(QStringLiteral("edge"), true),
                 QStringLiteral("http://example.invalid/rel/channels/edge-changes.json"));
        // An empty variable counts as unset and gives the built-in base. It must end in a slash
        // because paths are appended to it. The next init() sets the variable again.
        qputenv("ZT_RELEASES_BASE_URL", "");
        QVERIFY(ReleaseServer::base().startsWith(QLatin1String("https://")));
        QVERIFY(ReleaseServer::base().endsWith(QLatin1Char('/')));
    }

    void requestsGoToTheChannelFiles()
    {
        mServer->serve("/channels/stable.json", 200, channelFile(newRelease, "12345678", "2024-04-01"));
        mServer->serve("/channels/stable-changes.json", 200, changesFile({}));
        mServer->serve("/channels/edge.json", 200, channelFile(newRelease, "12345678", "2024-04-01"));
        UpdateCheck check;
        // The network stack is set up for the first request, not before:
        // most runs ask nothing.
        QVERIFY(!check.findChild<QNetworkAccessManager *>());
        QSignalSpy finished(&check, &UpdateCheck::finished);
        QSignalSpy changes(&check, &UpdateCheck::changesFetched);
        // The three calls overlap on one object. Two of them are checks and end in finished(), the
        // other ends in changesFetched().
        check.check(QStringLiteral("stable"));
        check.fetchChanges(QStringLiteral("stable"));
        check.check(QStringLiteral("nightly"));
        QTRY_COMPARE(finished.size(), 2);
        QTRY_COMPARE(changes.size(), 1);
        QCOMPARE(mServer->requests.size(), 3);
        QVERIFY(mServer->requests.contains("/channels/stable.json"));
        QVERIFY(mServer->requests.contains("/channels/stable-changes.json"));
        // Any other channel is the edge one; no path takes "edge/".
        QVERIFY(mServer->requests.contains("/channels/edge.json"));
        // The two checks may end in either order. Both files name the same release, so the first
        // answer can be tested without knowing its channel. The arguments are success, newer,
        // release name, channel and error text.
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(finished.at(0).at(1).toBool(), true);
        QCOMPARE(finished.at(0).at(2).toString(), newRelease);
    }

    void stableMissingIsAskedOfEdge()
    {
        // The stable file is not served, so the first request fails as missing.
        mServer->serve("/channels/edge.json", 200, channelFile(newRelease, "12345678", "2024-04-01"));
        UpdateCheck check;
        QSignalSpy finished(&check, &UpdateCheck::finished);
        check.check(QStringLiteral("stable"));
        QTRY_COMPARE(finished.size(), 1);
        // The order counts: stable is asked first, edge only after it. The caller sees a single
        // finished(), which names edge as the channel that answered.
        QCOMPARE(mServer->requests, (QList<QByteArray>{"/channels/stable.json", "/channels/edge.json"}));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(finished.at(0).at(3).toString(), QStringLiteral("edge"));
    }

    void errorTexts_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        // An empty `error` column stands for the reply's own text. A 204 is no network error, so
        // the check has to make up a text from the status.
        QTest::newRow("no content") << "stable" << 204 << QByteArray() << "HTTP 204";
        // A failing server is not a missing file: errorTexts() allows one request, so edge is not
        // asked.
        QTest::newRow("server error") << "stable" << 500 << QByteArray("oops") << "";
        // Edge is the end of the fallback, so a 404 there is an error.
        QTest::newRow("edge missing") << "edge" << 404 << QByteArray("gone") << "";
        // Valid JSON, but not an object; it gets the same text as a body that is no JSON at all.
        QTest::newRow("array") << "stable" << 200 << QByteArray("[1, 2]") << "not a channel file";
        QTest::newRow("junk") << "stable" << 200 << QByteArray("<html>") << "not a channel file";
    }
    void errorTexts()
    {
        QFETCH(QString, channel);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        mServer->serve("/channels/" + channel.toUtf8() + ".json", status, body);
        UpdateCheck check;
        QSignalSpy finished(&check, &UpdateCheck::finished);
        check.check(channel);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        const QString text = finished.at(0).at(4).toString();
        // The wording of the network library is not pinned down, only that there is one and that
        // it is not the "HTTP <status>" form of the 204 row.
        if (error.isEmpty()) {
            // The reply's own error text.
            QVERIFY2(!text.isEmpty() && !text.startsWith(QLatin1String("HTTP ")), qPrintable(text));
        } else {
            QCOMPARE(text, error);
        }
        // No row leads to a second request, neither a retry nor the fallback to edge.
        QCOMPARE(mServer->requests.size(), 1);
    }

    void silentSiteTimesOut()
    {
        // The request arrives but is never answered, so only the time-out can end it.
        mServer->silence("/channels/stable.json");
        UpdateCheck check;
        QSignalSpy finished(&check, &UpdateCheck::finished);
        QSignalSpy release(&check, &UpdateCheck::channelReleaseChecked);
        check.check(QStringLiteral("stable"));
        check.checkChannelRelease(QStringLiteral("stable"));
        // Both requests must have reached the site before their timers are counted and cut short.
        QTRY_COMPARE(mServer->requests.size(), 2);
        QList<QTimer *> timers;
        // One single-shot time-out of 10 s per request, owned by its reply.
        for (QTimer *timer : check.findChildren<QTimer *>()) {
            // The plain 10000 is deliberate: expireRequests() follows requestTimeoutMs, so this
            // count is what fails if that constant changes.
            if (timer->isActive() && timer->isSingleShot() && timer->interval() == 10000 &&
                qobject_cast<QNetworkReply *>(timer->parent()))
                timers.append(timer);
        }
        QCOMPARE(timers.size(), 2);
        expireRequests(&check);
        QTRY_COMPARE(finished.size(), 1);
        QTRY_COMPARE(release.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QVERIFY(!finished.at(0).at(4).toString().isEmpty());
        // A time-out is reported like a negative answer, with both flags false, and still names
        // the channel, so a listener can tell which question it belongs to.
        QCOMPARE(release.at(0), (QVariantList{false, false, QStringLiteral("stable")}));
    }

    void isNewer_data()
    {
        QTest::addColumn<QJsonObject>("file");
        QTest::addColumn<bool>("newer");
        // The commit differs, but a channel set on 10 March cannot be ahead of a build of 15
        // March.
        QTest::newRow("set before the build")
            << json(
                   R"({"release":"r.20240310.11111111","set":"2024-03-10T12:00","commits":{"tool":"11111111"}})")
            << false;
        // Days cannot order two builds of the same day, so the differing commit decides and the
        // release counts as newer.
        QTest::newRow("set on the build's day")
            << json(R"({"release":"r.20240315.11111111","set":"2024-03-15","commits":{"tool":"11111111"}})")
            << true;
        // Without a date the commit alone decides; the date can only rule a release out.
        QTest::newRow("no set") << json(R"({"release":"r.x.11111111","commits":{"tool":"11111111"}})")
                                << true;
        // A date that cannot be read is treated like a missing one.
        QTest::newRow("malformed set")
            << json(R"({"release":"r.x.11111111","set":"soon","commits":{"tool":"11111111"}})") << true;
        // Commits are compared without regard to case and by their beginning: ABCDEF12ff starts
        // with abcdef12, so this is the running build although the date is later.
        QTest::newRow("the running build in capitals")
            << json(R"({"release":"r.20240401.ABCDEF12","set":"2024-04-01","commits":{"tool":"ABCDEF12ff"}})")
            << false;
        // Six digits are too few to identify a build, so no update is claimed.
        QTest::newRow("short tool commit")
            << json(R"({"release":"r.20240401.123456","set":"2024-04-01","commits":{"tool":"123456"}})")
            << false;
        // A release without a name is not offered, even though date and commit would allow it.
        QTest::newRow("empty release")
            << json(R"({"release":"","set":"2024-04-01","commits":{"tool":"11111111"}})") << false;
        QTest::newRow("no release") << json(R"({"set":"2024-04-01","commits":{"tool":"11111111"}})") << false;
    }
    void isNewer()
    {
        QFETCH(QJsonObject, file);
        QFETCH(bool, newer);
        // The running build is the same for all rows: commit abcdef12, built on 15 March 2024.
        QCOMPARE(UpdateCheck::isNewer(QStringLiteral("abcdef12"), QStringLiteral("20240315"), file), newer);
        // A build without a proper commit never sees a newer one.
        QVERIFY(!UpdateCheck::isNewer(QStringLiteral("abc"), QStringLiteral("20240315"), file));
    }

    void releaseNames()
    {
        // The commit is the third field between dots; a name with two fields has none and gives an
        // empty string.
        QCOMPARE(UpdateCheck::releaseCommit(QStringLiteral("brindlow.20240101.abcdef12")),
                 QStringLiteral("abcdef12"));
        QCOMPARE(UpdateCheck::releaseCommit(QStringLiteral("brindlow.20240101")), QString());
        // The empty middle field still counts, so "c" remains the third.
        QCOMPARE(UpdateCheck::releaseCommit(QStringLiteral("a..c")), QStringLiteral("c"));
        const QJsonObject own = json(R"({"commits":{"tool":"ABCDEF1299"}})");
        // The file's ten digits begin with the build's eight once case is ignored, so they are the
        // same commit.
        QVERIFY(UpdateCheck::isChannelRelease(QStringLiteral("abcdef12"), own));
        // "abcdef" is also a beginning of the file's commit, but too short to be accepted as a
        // match.
        QVERIFY(!UpdateCheck::isChannelRelease(QStringLiteral("abcdef"), own));
        QVERIFY(!UpdateCheck::isChannelRelease(QStringLiteral("12345678"), own));
    }

    void changesAsHtml()
    {
        QJsonArray items;
        // The levels run 0, 1, 1, 0: an inner list opens before the second note, holds two, and
        // closes before the last.
        const QList<QPair<int, QString>> notes{{0, "a"}, {1, "b<c"}, {1, "d"}, {0, "e"}};
        for (const auto &[level, text] : notes)
            items.append(QJsonObject{{"level", level}, {"text", text}});
        // The second release has no notes and must leave nothing behind, not even its heading.
        const QJsonArray releases{
            QJsonObject{{"release", "NAME"}, {"entries", QJsonObject{{"app", items}}}},
            QJsonObject{{"release", "EMPTY"}, {"entries", QJsonObject{{"app", QJsonArray()}}}}};
        // Note text is escaped, so "b<c" becomes "b&lt;c" and cannot open a tag. The inner list
        // stands directly in the outer one, not inside an item.
        QCOMPARE(UpdateCheck::changesHtml(releases),
                 QStringLiteral("<h3>NAME</h3><p><b>Brindlow Tool</b></p><ul><li>a</li><ul><li>b&lt;c</li>"
                                "<li>d</li></ul><li>e</li></ul>"));

        // Levels are capped: 7 gives the outer list and three inner ones, the same as level 3
        // would.
        const QJsonObject item{{"level", 7}, {"text", "x"}};
        const QJsonObject entries{{"firmware", QJsonArray{item}}};
        const QJsonArray deep{QJsonObject{{"release", "R"}, {"entries", entries}}};
        QCOMPARE(UpdateCheck::changesHtml(deep),
                 QStringLiteral("<h3>R</h3><p><b>Controller firmware</b></p><ul>"
                                "<ul><ul><ul><li>x</li></ul></ul></ul></ul>"));
    }

    void releasesBetweenBuilds()
    {
        const QJsonObject history{
            {"releases", QJsonArray{release("b.3.33333333", {"three"}), release("b.2.22222222", {"two"}),
                                    release("b.1.11111111", {"one"})}}};
        // Reduces the result to release names in their order, so a comparison checks both the
        // choice and the order.
        const auto names = [](const QJsonArray &list) {
            QStringList result;
            for (const QJsonValue &v : list)
                result.append(v.toObject().value("release").toString());
            return result;
        };
        // The start is left out and the end included: from 11111111 to 33333333 gives the third
        // and second release, newest first.
        QCOMPARE(names(UpdateCheck::releasesBetween(history, "11111111", "33333333")),
                 (QStringList{"b.3.33333333", "b.2.22222222"}));
        // An empty end means up to the newest release.
        QCOMPARE(names(UpdateCheck::releasesBetween(history, "11111111", "")),
                 (QStringList{"b.3.33333333", "b.2.22222222"}));
        // An end that is not in the history gives nothing, since it cannot be told where to begin.
        QVERIFY(UpdateCheck::releasesBetween(history, "11111111", "99999999").isEmpty());
        // An unknown start runs on to the oldest release. The seven digits of the end match
        // 22222222 by their beginning.
        QCOMPARE(names(UpdateCheck::releasesBetween(history, "99999999", "2222222")),
                 (QStringList{"b.2.22222222", "b.1.11111111"}));
    }

    // --- The session's flow ------------------------------------------------

    void eachReleaseIsAnnouncedOnceUnlessAskedFor()
    {
        mServer->serve("/channels/stable.json", 200, channelFile(newRelease, "12345678", "2024-04-01"));
        // The running build is in the history too, and its note "older" must not appear: the notes
        // stop before the build the user already has.
        mServer->serve("/channels/stable-changes.json", 200,
                       changesFile({release(newRelease, {"faster"}), release(version, {"older"})}));
        RuxoInterface ruxo;
        QSignalSpy available(&ruxo, &RuxoInterface::appUpdateAvailable);
        QSignalSpy checked(&ruxo, &RuxoInterface::appUpdateChecked);

        ruxo.releases()->checkAppUpdate();
        // The notice comes after two requests, the check and then the notes, because it carries
        // the notes as its third argument.
        QTRY_COMPARE(available.size(), 1);
        QCOMPARE(available.at(0).at(0).toString(), newRelease);
        QCOMPARE(available.at(0).at(1).toString(), UpdateCheck::releasesPage());
        QCOMPARE(
            available.at(0).at(2).toString(),
            QStringLiteral("<h3>%1</h3><p><b>Brindlow Tool</b></p><ul><li>faster</li></ul>").arg(newRelease));
        // Needs no waiting: the result of the check is out by the time the notice with its notes
        // arrives.
        QCOMPARE(checked.size(), 1);
        QCOMPARE(checked.at(0), (QVariantList{true, true, newRelease}));
        // This stored name is what keeps later automatic checks quiet about the same release.
        QCOMPARE(QSettings().value(QStringLiteral("appUpdateLastNotified")).toString(), newRelease);

        // Told already: checked, but not told again.
        ruxo.releases()->checkAppUpdate(false);
        QTRY_COMPARE(checked.size(), 2);
        QCOMPARE(checked.at(1), (QVariantList{true, true, newRelease}));
        // A missing signal cannot be waited for, so a short fixed wait gives a wrong second notice
        // the time to appear.
        QTest::qWait(50);
        QCOMPARE(available.size(), 1);

        // Asked for by hand, it is told again; a failed changes request
        // still tells, without notes.
        mServer->serve("/channels/stable-changes.json", 500, "no");
        // The argument overrides the stored name. The changes file now fails, which costs the
        // notice its notes but not itself.
        ruxo.releases()->checkAppUpdate(true);
        QTRY_COMPARE(available.size(), 2);
        QCOMPARE(available.at(1).at(2).toString(), QString());
    }

    void failedCheckTellsNothing()
    {
        // The status is 200, so the request succeeds and the check fails on the content.
        mServer->serve("/channels/stable.json", 200, "not json");
        RuxoInterface ruxo;
        QSignalSpy available(&ruxo, &RuxoInterface::appUpdateAvailable);
        QSignalSpy checked(&ruxo, &RuxoInterface::appUpdateChecked);
        ruxo.releases()->checkAppUpdate();
        QTRY_COMPARE(checked.size(), 1);
        QCOMPARE(checked.at(0), (QVariantList{false, false, QString()}));
        QCOMPARE(available.size(), 0);
        // Notes are not asked for when the check has found no release to describe.
        QVERIFY(!mServer->requests.contains("/channels/stable-changes.json"));
    }

    void whatsNewOnlyAfterAnotherBuild_data()
    {
        QTest::addColumn<QString>("lastRun");
        QTest::addColumn<bool>("shown");
        // An empty value stands for a first run; the test then leaves the key out of the settings
        // instead of storing an empty string.
        QTest::newRow("first run") << "" << false;
        QTest::newRow("same build") << "abcdef12" << false;
        QTest::newRow("after an update") << "11111111" << true;
    }
    void whatsNewOnlyAfterAnotherBuild()
    {
        QFETCH(QString, lastRun);
        QFETCH(bool, shown);
        // Of the three releases just the middle one may show: b.4 is later than the running build,
        // and b.1 is the build run before, which is left out as the start of the range.
        mServer->serve("/channels/stable-changes.json", 200,
                       changesFile({release("b.4.44444444", {"later"}), release(version, {"this build"}),
                                    release("b.1.11111111", {"before"})}));
        if (!lastRun.isEmpty())
            QSettings().setValue(QStringLiteral("appLastRunBuild"), lastRun);
        RuxoInterface ruxo;
        QSignalSpy whatsNew(&ruxo, &RuxoInterface::appWhatsNew);
        ruxo.releases()->checkWhatsNew();
        // Stored within the call, before the site has answered. The next start therefore counts as
        // the same build whether or not the notes arrive.
        QCOMPARE(QSettings().value(QStringLiteral("appLastRunBuild")).toString(), QStringLiteral("abcdef12"));
        if (shown) {
            QTRY_COMPARE(whatsNew.size(), 1);
            QCOMPARE(whatsNew.at(0).at(0).toString(),
                     QStringLiteral("<h3>%1</h3><p><b>Brindlow Tool</b></p><ul><li>this build</li></ul>")
                         .arg(version));
        } else {
            // Here silence is the result: no signal, and not even a request to the site.
            QTest::qWait(100);
            QCOMPARE(whatsNew.size(), 0);
            QVERIFY(mServer->requests.isEmpty());
        }
    }

    // --- The test-build notice ---------------------------------------------

    void noticeAtStartWithoutAskingTheSite()
    {
        // init() has marked the notice as seen for this version, which would keep it from
        // appearing.
        QSettings().remove(QStringLiteral("test_notice_seen"));
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        RuxoInterface ruxo;
        ruxo.preferences()->setIntroDone(true); // a start after the introduction
        QSignalSpy dialogs(&ruxo, &RuxoInterface::messageDialog);
        QSignalSpy decided(&ruxo, &RuxoInterface::testNoticeDecided);
        auto *timer = ruxo.findChild<QTimer *>(QStringLiteral("testNoticeTimer"));
        // The timer is found by its object name, so renaming it in the session breaks these tests.
        QVERIFY(timer && timer->isActive() && timer->isSingleShot());
        QCOMPARE(timer->interval(), 1000);
        // Cuts the one-second delay short; its length has just been checked.
        timer->start(0);
        QTRY_COMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.at(0).at(0).toString(), QStringLiteral("Brindlow Tool Test Version"));
        QVERIFY(dialogs.at(0).at(1).toString().startsWith(QLatin1String("Warning: This is a test version")));
        QCOMPARE(dialogs.at(0).at(2).toBool(), false);
        QCOMPARE(QSettings().value(QStringLiteral("test_notice_seen")).toString(), version);
        QVERIFY(mServer->requests.isEmpty());
        // testNoticeDecided() is not sent for a notice shown by the timer, whereas
        // checkTestNotice() below does send it.
        QCOMPARE(decided.size(), 0);

        // On a first start, only once the introduction has been closed.
        QSettings().remove(QStringLiteral("test_notice_seen"));
        // Set before `first` is built, so that the new session starts with the introduction still
        // open.
        ruxo.preferences()->setIntroDone(false);
        RuxoInterface first;
        QSignalSpy firstDialogs(&first, &RuxoInterface::messageDialog);
        auto *firstTimer = first.findChild<QTimer *>(QStringLiteral("testNoticeTimer"));
        firstTimer->start(0);
        // start(0) left the interval at 0. Finding 1000 on an active timer shows that it has
        // fired, found the introduction open and armed itself again instead of showing the notice.
        QTRY_VERIFY(firstTimer->interval() == 1000 && firstTimer->isActive());
        QCOMPARE(firstDialogs.size(), 0);
        first.preferences()->setIntroDone(true);
        firstTimer->start(0);
        QTRY_COMPARE(firstDialogs.size(), 1);
        QCOMPARE(firstDialogs.at(0).at(0).toString(), QStringLiteral("Brindlow Tool Test Version"));

        // Once per build.
        RuxoInterface again;
        QSignalSpy againDialogs(&again, &RuxoInterface::messageDialog);
        // The timer exists here too, but when it fires it finds this version already stored by
        // `first` and shows nothing.
        again.findChild<QTimer *>(QStringLiteral("testNoticeTimer"))->start(0);
        QTest::qWait(50);
        QCOMPARE(againDialogs.size(), 0);
    }

    void noticeAfterTheSitesAnswer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<bool>("shown");
        // ABCDEF1200 begins with the running commit abcdef12, so this build is the channel's
        // release and needs no warning.
        QTest::newRow("release build") << 200 << "ABCDEF1200" << false;
        QTest::newRow("test build") << 200 << "99999999" << true;
        // Without an answer the build cannot be confirmed as a release, so it is treated as a test
        // build.
        QTest::newRow("site missing") << 404 << "" << true;
    }
    void noticeAfterTheSitesAnswer()
    {
        QFETCH(int, status);
        QFETCH(QString, tool);
        QFETCH(bool, shown);
        QSettings().remove(QStringLiteral("test_notice_seen"));
        // The release name holds no usable commit, so the decision rests on the tool field.
        mServer->serve("/channels/stable.json", status, channelFile("b.1.x", tool, "2024-01-01"));
        RuxoInterface ruxo;
        QSignalSpy dialogs(&ruxo, &RuxoInterface::messageDialog);
        QSignalSpy decided(&ruxo, &RuxoInterface::testNoticeDecided);
        ruxo.checkTestNotice(true);
        // Sent for either outcome, which lets the row without a dialog be waited for as well.
        QTRY_COMPARE(decided.size(), 1);
        QCOMPARE(decided.at(0).at(0).toBool(), shown);
        QCOMPARE(dialogs.size(), shown ? 1 : 0);
        // Unlike check(), this question does not move on to edge when the stable file is missing.
        QCOMPARE(mServer->requests, (QList<QByteArray>{"/channels/stable.json"}));
        // The version is stored even when no notice was shown, so the question is settled for this
        // build.
        QCOMPARE(QSettings().value(QStringLiteral("test_notice_seen")).toString(), version);
    }

    void edgeAnswerWhileWaitingIsIgnored()
    {
        QSettings().remove(QStringLiteral("test_notice_seen"));
        mServer->silence("/channels/stable.json");
        // Edge names the running commit. Were its answer taken for the one awaited, the build
        // would pass as a release and the outcome would be false, not true.
        mServer->serve("/channels/edge.json", 200, channelFile("b.1.x", "abcdef12", "2024-01-01"));
        RuxoInterface ruxo;
        // The session's own object is needed: the second question must go through the same
        // UpdateCheck the session listens to.
        auto *updates = ruxo.findChild<AppUpdates *>();
        QVERIFY(updates);
        QSignalSpy dialogs(&ruxo, &RuxoInterface::messageDialog);
        QSignalSpy decided(&ruxo, &RuxoInterface::testNoticeDecided);
        QSignalSpy answers(updates->updateCheck(), &UpdateCheck::channelReleaseChecked);

        ruxo.checkTestNotice(true);
        updates->updateCheck()->checkChannelRelease(QStringLiteral("edge"));
        QTRY_COMPARE(answers.size(), 1);
        QCOMPARE(answers.at(0).at(2).toString(), QStringLiteral("edge"));
        QCOMPARE(decided.size(), 0);
        QCOMPARE(dialogs.size(), 0);

        // The stable file never comes: its time-out counts as no release.
        expireRequests(updates);
        QTRY_COMPARE(decided.size(), 1);
        // True means the notice is shown; the edge answer has left no trace in the decision.
        QCOMPARE(decided.at(0).at(0).toBool(), true);
        QCOMPARE(dialogs.size(), 1);
    }
};

// Creates an application object with a GUI platform, which the platformName() check relies on.
QTEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
