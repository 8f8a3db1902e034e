/*
 * Maps a reported hardware name to firmware builds in two steps: patterns split it into a model
 * and the rest, then the model and a date stamp in the rest decide the outcome. A recognised name
 * ends with one definite build, with several candidates and a reason, or with only a reason. The
 * note text is chosen from these three outcomes. Matching a firmware group uses the definite
 * builds only, so an ambiguous name does not select one through its candidates.
 */
#include "config/migration/cycfirmware.h"
#include "config/migration/cyclabels.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

// The date from which Protons carry the Photon 2's current scaling only.
constexpr qint64 protonSingleBuildFrom = 20251210;

// Takes the form with the date directly after the model, as in "X6-EXOQUAD20240101"; modelPattern
// needs white space between the two.
const QRegularExpression &exoquadPattern()
{
    static const QRegularExpression p(QStringLiteral("^X6-EXOQUAD(\\d{8}\\S*)$"));
    return p;
}

// "Photon 2" stands before "Photon" so that the bare name is read as that model and not as a
// Photon followed by "2". The rest must be a single word, or the whole name fails to match.
const QRegularExpression &modelPattern()
{
    static const QRegularExpression p(
        QStringLiteral("^(X6-EXOQUAD|X6|X12|Photon 2|Photon|Proton)(?:\\s+(\\S+))?$"));
    return p;
}

// Eight digits, then any suffix without spaces: "20251210A" captures 20251210. The digits are not
// checked to be a real calendar date.
const QRegularExpression &datePattern()
{
    static const QRegularExpression p(QStringLiteral("^(\\d{8})\\S*$"));
    return p;
}

QString tr(const char *text)
{
    return QCoreApplication::translate("CycFirmware", text);
}

} // namespace

// Fills the match step by step and returns early when the name does not fit; at that point only
// the trimmed hardware name is set.
CycFirmware::Match CycFirmware::forHwName(const QString &hwName)
{
    Match m;
    m.hardwareName = hwName.trimmed();

    QString model;
    QString rest;
    if (const auto exo = exoquadPattern().match(m.hardwareName); exo.hasMatch()) {
        model = QStringLiteral("X6-EXOQUAD");
        rest = exo.captured(1);
    } else if (const auto known = modelPattern().match(m.hardwareName); known.hasMatch()) {
        model = known.captured(1);
        rest = known.captured(2);
    } else {
        // Names that fit neither pattern can still be known to CycLabels. They are recognised
        // without a build, so the note explains why nothing is offered.
        if (CycLabels::isCycName(m.hardwareName)) {
            static const QRegularExpression gap(QStringLiteral("\\s{2,}"));
            m.recognised = true;
            // The model is the text before the first run of two or more spaces. Without such a run
            // indexOf gives -1, and left(-1) keeps the whole name.
            m.model = m.hardwareName.left(m.hardwareName.indexOf(gap));
            m.reason = tr("Brindlow has no build for this CYC model");
        }
        return m;
    }

    const auto date = datePattern().match(rest);
    const bool dated = date.hasMatch();
    const bool isX6 = model == QLatin1String("X6") || model == QLatin1String("X6-EXOQUAD");
    // A date is enough for each model. Without one, only an X6 whose rest starts with "240", a
    // Photon whose rest starts with "OQC" and a bare X12 pass.
    const bool recognised = dated ||
                            (model == QLatin1String("X6") && rest.startsWith(QLatin1String("240"))) ||
                            (model == QLatin1String("Photon") && rest.startsWith(QLatin1String("OQC"))) ||
                            (rest.isEmpty() && model == QLatin1String("X12"));
    if (!recognised)
        return m;

    m.recognised = true;
    m.model = model;
    if (model == QLatin1String("X12")) {
        m.builds = {QStringLiteral("CYC_X12")};
    } else if (isX6) {
        if (dated) {
            m.candidates = {QStringLiteral("CYC_X6_PRO"), QStringLiteral("CYC_X6_STEALTH")};
            m.reason =
                tr("CYC build the X6 for the X1 Pro and the X1 Stealth motor, whose thermistors differ "
                   "(2307 and 272 ohm), and give both builds this name");
        } else {
            m.reason = tr("this is the X6 on CYC's 240 board, which Brindlow does not build");
        }
    } else if (model == QLatin1String("Photon")) {
        if (dated)
            m.builds = {QStringLiteral("CYC_PHOTON")};
        else
            m.reason = tr("this is the Photon on CYC's 240 board, which Brindlow does not build");
    } else if (model == QLatin1String("Photon 2")) {
        m.builds = {QStringLiteral("CYC_PHOTON2")};
    } else if (model == QLatin1String("Proton")) {
        // Protons get here only with a date, so the capture is never empty. Stamps compare as
        // numbers in date order: 20251209 still gives two candidates, 20251210 gives the single
        // build.
        if (date.captured(1).toLongLong() < protonSingleBuildFrom) {
            m.candidates = {QStringLiteral("CYC_PHOTON"), QStringLiteral("CYC_PHOTON2")};
            m.reason =
                tr("CYC built Protons stamped before December 2025 with the Photon's current scaling as "
                   "well as with the Photon 2's");
        } else {
            m.builds = {QStringLiteral("CYC_PHOTON2")};
        }
    }
    return m;
}

QString CycFirmware::Match::note() const
{
    if (!recognised)
        return {};
    QString text = tr("This controller reports \"%1\", the name CYC's own firmware gives a %2.")
                       .arg(hardwareName, model);
    if (!builds.isEmpty()) {
        text +=
            tr(" Brindlow's build for it is %1, built from CYC's published source and not tested on a unit. "
               "The included firmware is uploaded with the bootloader first: CYC's own is older than "
               "compressed firmware images and would keep the old firmware.")
                .arg(builds.join(QStringLiteral(", ")));
    } else if (!candidates.isEmpty()) {
        // Joins the candidates as a sentence would: two give "CYC_X6_PRO or CYC_X6_STEALTH", and
        // more would have commas before the last "or".
        QString list = candidates.last();
        if (candidates.size() > 1)
            list = candidates.mid(0, candidates.size() - 1).join(QStringLiteral(", ")) +
                   QStringLiteral(" or ") + list;
        text +=
            tr(" Which Brindlow build fits it cannot be told from that: %1, because %2. Nothing is listed so "
               "that the wrong one is not picked by default. Once you know which you have, choose it with "
               "\"Show All Hardwares\" on the desktop Firmware page, which writes the bootloader first; a "
               "custom file does not, so upload the bootloader from the Bootloader tab before one.")
                .arg(list, reason);
    } else {
        // Reasons start in lower case because the candidates text puts them after "because". Here
        // the reason is a sentence of its own, and the check for empty keeps the index valid.
        QString sentence = reason;
        if (!sentence.isEmpty())
            sentence[0] = sentence[0].toUpper();
        text += QLatin1Char(' ') + sentence + QLatin1Char('.');
    }
    return text;
}

// Compares the group's names with the reported name itself first, then with the builds found for
// it, ignoring case. A group containing CYC_PHOTON2 thus fits "Photon 2 20250101".
bool CycFirmware::groupFits(const QString &group, const QString &hwName)
{
    const QStringList pieces = group.split(QStringLiteral("_o_"));
    for (const QString &piece : pieces) {
        if (piece.compare(hwName, Qt::CaseInsensitive) == 0)
            return true;
    }
    const QStringList builds = forHwName(hwName).builds;
    for (const QString &piece : pieces) {
        for (const QString &build : builds) {
            if (piece.compare(build, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}
