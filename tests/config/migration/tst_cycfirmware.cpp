/*
 * Checks how a controller's hardware name is mapped to Brindlow builds, what note is shown about
 * the result, and whether a firmware group fits that controller. Two of the tests are data driven:
 * Qt runs the _data slot first and then the test once per row. The rows tell apart three outcomes
 * for a recognised name: a definite build, several candidates, or neither. Group fitting accepts a
 * definite build or the hardware name itself, but not a mere candidate.
 */
#include "config/migration/cycfirmware.h"

#include <QTest>

class TestCycFirmware : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void match_data();
    void match();
    void notes();
    void groupFits_data();
    void groupFits();
};

void TestCycFirmware::match_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("recognised");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QStringList>("builds");
    QTest::addColumn<QStringList>("candidates");

    // Candidates for names that leave the build open. A row lists either a build or candidates,
    // not both, and some recognised names have neither.
    const QStringList x6 = {"CYC_X6_PRO", "CYC_X6_STEALTH"};
    const QStringList photons = {"CYC_PHOTON", "CYC_PHOTON2"};
    QTest::newRow("X12 dated") << "X12       20240624" << true << "X12" << QStringList{"CYC_X12"}
                               << QStringList();
    QTest::newRow("bare X12") << "X12" << true << "X12" << QStringList{"CYC_X12"} << QStringList();
    // The recognised X12 names are bare or followed by a date. 240A is neither, so the model and
    // both lists must stay empty.
    QTest::newRow("X12 not a date") << "X12 240A" << false << "" << QStringList() << QStringList();
    QTest::newRow("Photon with suffix")
        << "Photon    20241231AM" << true << "Photon" << QStringList{"CYC_PHOTON"} << QStringList();
    // A 240 board is still recognised, so it gets a note, but it has neither a build nor
    // candidates.
    QTest::newRow("Photon 240 board") << "Photon OQC7" << true << "Photon" << QStringList() << QStringList();
    QTest::newRow("Photon 2") << "Photon 2  20250808" << true << "Photon 2" << QStringList{"CYC_PHOTON2"}
                              << QStringList();
    QTest::newRow("X6 dated") << "X6        20231115" << true << "X6" << QStringList() << x6;
    QTest::newRow("X6 240 board") << "X6 240B" << true << "X6" << QStringList() << QStringList();
    QTest::newRow("EXOQUAD without gap")
        << "X6-EXOQUAD20250721" << true << "X6-EXOQUAD" << QStringList() << x6;
    QTest::newRow("EXOQUAD with gap") << "X6-EXOQUAD 20250721" << true << "X6-EXOQUAD" << QStringList() << x6;
    // These two rows pin the cutoff to the day: 20251209 leaves both Photon builds open, 20251210
    // settles on CYC_PHOTON2.
    QTest::newRow("Proton before Dec 2025")
        << "Proton    20251209" << true << "Proton" << QStringList() << photons;
    QTest::newRow("Proton from Dec 2025")
        << "Proton    20251210" << true << "Proton" << QStringList{"CYC_PHOTON2"} << QStringList();
    QTest::newRow("other CYC model") << "AC1OR4KW  20260327" << true << "AC1OR4KW" << QStringList()
                                     << QStringList();
    QTest::newRow("upstream board") << "60_MK6" << false << "" << QStringList() << QStringList();
    QTest::newRow("empty") << "" << false << "" << QStringList() << QStringList();
}

void TestCycFirmware::match()
{
    QFETCH(QString, name);
    QFETCH(bool, recognised);
    QFETCH(QString, model);
    QFETCH(QStringList, builds);
    QFETCH(QStringList, candidates);

    // Outer blanks are added to prove that they are trimmed, while the padding inside the name
    // must survive: X12 and 20240624 stay seven blanks apart in hardwareName.
    const CycFirmware::Match m = CycFirmware::forHwName("  " + name + "  ");
    QCOMPARE(m.hardwareName, name);
    QCOMPARE(m.recognised, recognised);
    QCOMPARE(m.model, model);
    QCOMPARE(m.builds, builds);
    QCOMPARE(m.candidates, candidates);
    // A note exists exactly when the name is recognised. A reason is needed only when a recognised
    // name has no definite build, so "X6 240B" must give one and bare "X12" must not.
    QCOMPARE(m.note().isEmpty(), !recognised);
    QCOMPARE(m.reason.isEmpty(), !recognised || !builds.isEmpty());
}

void TestCycFirmware::notes()
{
    QCOMPARE(
        CycFirmware::forHwName("X12       20240624").note(),
        QString("This controller reports \"X12       20240624\", the name CYC's own firmware gives a X12. "
                "Brindlow's build for it is CYC_X12, built from CYC's published source and not tested on a "
                "unit. The included firmware is uploaded with the bootloader first: CYC's own is older than "
                "compressed firmware images and would keep the old firmware."));
    QCOMPARE(
        CycFirmware::forHwName("Photon OQC7").note(),
        QString(
            "This controller reports \"Photon OQC7\", the name CYC's own firmware gives a Photon. This is "
            "the Photon on CYC's 240 board, which Brindlow does not build."));
    QCOMPARE(CycFirmware::forHwName("AC1OR4KW  20260327").note(),
             QString("This controller reports \"AC1OR4KW  20260327\", the name CYC's own firmware gives a "
                     "AC1OR4KW. Brindlow has no build for this CYC model."));

    // This text is checked in pieces, so the wording between them may change. The two candidates
    // and the cause of the ambiguity must remain.
    const QString x6 = CycFirmware::forHwName("X6        20231115").note();
    QVERIFY(
        x6.contains(" Which Brindlow build fits it cannot be told from that: CYC_X6_PRO or CYC_X6_STEALTH, "
                    "because CYC build the X6 for the X1 Pro and the X1 Stealth motor, whose thermistors "
                    "differ (2307 and 272 ohm), and give both builds this name. Nothing is listed"));
    QVERIFY(x6.endsWith("so upload the bootloader from the Bootloader tab before one."));
    QVERIFY(x6.contains("\"Show All Hardwares\""));
}

void TestCycFirmware::groupFits_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("fits");
    // Groups join their names with _o_, and one fitting piece is enough: CYC_PHOTON does not fit a
    // Photon 2, but CYC_PHOTON2 does.
    QTest::newRow("build named in a joined group") << "CYC_PHOTON_o_CYC_PHOTON2"
                                                   << "Photon 2  20250808" << true;
    QTest::newRow("build in other case") << "cyc_x12"
                                         << "X12       20240624" << true;
    QTest::newRow("hardware name itself") << "60_o_x12       20240624"
                                          << "X12       20240624" << true;
    QTest::newRow("candidate never fits") << "CYC_X6_PRO"
                                          << "X6        20231115" << false;
    // CYC_PHOTON is the beginning of CYC_PHOTON2, so this row fails if pieces are matched as
    // prefixes instead of as whole names.
    QTest::newRow("other build") << "CYC_PHOTON"
                                 << "Photon 2  20250808" << false;
    // Splits into three empty pieces, and an empty piece must not count as a match.
    QTest::newRow("empty pieces") << "_o__o_"
                                  << "X12" << false;
}

void TestCycFirmware::groupFits()
{
    QFETCH(QString, group);
    QFETCH(QString, name);
    QFETCH(bool, fits);
    QCOMPARE(CycFirmware::groupFits(group, name), fits);
}

// No GUI application object is created. The moc output is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(TestCycFirmware)
#include "tst_cycfirmware.moc"
