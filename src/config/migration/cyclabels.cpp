/*
 * Changes how configuration fields are presented on CYC builds of firmware 5.3, using JSON tables
 * from the application's resources. The hardware name is looked up to get the branches it was
 * built from, and these select a label set when they all agree with it. With a set, its fields get
 * new names and the remaining listed app fields become read only. Without one, the listed fields
 * of both configurations are locked. The result carries the counts and the kind from which the
 * status text is made.
 */
#include "config/migration/cyclabels.h"
#include "config/configparams.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The texts are string literals, so the pointers stay valid for the whole run. The name is the key
// that labelSetFor returns and labelSetNamed looks up again.
struct LabelSet
{
    const char *name;
    const char *branch;
    const char *source;
    const char *file;
};

// A build selects a set when every branch it was built from is the set's.
const LabelSet labelSets[] = {
    {"training", "training-mode", "a CYC Tool build for their training-mode firmware",
     "labels_training.json"},
    {"tool2023", "main", "CYC's own Tool, 2023", "labels_tool2023.json"},
};

// Files whose members list the fields CYC builds use, in the order they are read.
const char *const fieldListFiles[] = {"labels_training.json", "labels_tool2023.json",
                                      "ridecontrol_fields.json"};

// A file that is missing, is not valid JSON or does not hold an object gives an empty object, so
// callers simply find no entries.
QJsonObject loadJson(const QString &name)
{
    QFile file(QStringLiteral(":/res/cyc/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    return doc.isObject() ? doc.object() : QJsonObject();
}

// Read once on first use and kept for the run. Keys are trimmed because lookups use trimmed
// hardware names.
const QHash<QString, QJsonArray> &hwNameTable()
{
    static const QHash<QString, QJsonArray> table = [] {
        QHash<QString, QJsonArray> t;
        const QJsonObject names = loadJson(QStringLiteral("hw_names.json"));
        for (auto it = names.begin(); it != names.end(); ++it)
            t.insert(it.key().trimmed(), it.value().toArray());
        return t;
    }();
    return table;
}

const LabelSet *labelSetNamed(const QString &name)
{
    for (const LabelSet &set : labelSets) {
        if (name == QLatin1String(set.name))
            return &set;
    }
    return nullptr;
}

// Collects the names under one member, "appconf" or "mcconf", across the listed files.
QStringList fieldList(const QString &member)
{
    QStringList names;
    for (const char *file : fieldListFiles) {
        const QJsonValue value = loadJson(QString::fromLatin1(file)).value(member);
        // A label file maps field to label, so its keys are the fields; a plain list holds the
        // names as array elements. Both forms are accepted.
        if (value.isObject())
            names += value.toObject().keys();
        else if (value.isArray()) {
            for (const QJsonValue &v : value.toArray())
                names.append(v.toString());
        }
    }
    names.removeDuplicates();
    return names;
}

// Returns whether the field was relabelled; a null set or a field this layout lacks is passed over
// and not counted.
bool relabel(ConfigParams *set, const QString &field, const QString &label, const QString &source)
{
    if (!set || !set->hasParam(field))
        return false;
    // Read before the new name is set, because the description still quotes the earlier one.
    const QString oldName = set->getLongName(field);
    set->setLongName(field, label);
    // One pass over the placeholders: a percent sign inside a label stays as it is.
    set->setDescription(field,
                        QStringLiteral("<p><b>CYC:</b> on this build this field holds \"%1\" (from %2). "
                                       "Its RUXO meaning, \"%3\", does not apply.</p>")
                            .arg(label.toHtmlEscaped(), source, oldName.toHtmlEscaped()));
    // The marker is part of the label text itself. Labels without it leave the read-only flag as
    // it was.
    if (label.contains(QLatin1String("(Read Only)")))
        set->setParamReadOnly(field, true);
    return true;
}

// Locks a field and says why in its long name. Fields already read only are skipped, so a second
// call neither appends the reason again nor counts the field twice.
bool markUnknown(ConfigParams *set, const QString &field, const QString &reason)
{
    if (!set || !set->hasParam(field) || set->isParamReadOnly(field))
        return false;
    set->setParamReadOnly(field, true);
    set->setLongName(field, set->getLongName(field) + QStringLiteral(" (") + reason + QLatin1Char(')'));
    set->setDescription(field,
                        QStringLiteral("<p><b>CYC:</b> CYC builds keep their own settings in this field, "
                                       "and which one is not known for this build, so it is read only "
                                       "here.</p>"));
    return true;
}

int relabelAll(ConfigParams *set, const QJsonObject &labels, const QString &source)
{
    int count = 0;
    for (auto it = labels.begin(); it != labels.end(); ++it) {
        if (relabel(set, it.key(), it.value().toString(), source))
            ++count;
    }
    return count;
}

int markAllUnknown(ConfigParams *set, const QStringList &fields, const QString &reason)
{
    int count = 0;
    for (const QString &field : fields) {
        if (markUnknown(set, field, reason))
            ++count;
    }
    return count;
}

} // namespace

// A name is accepted when the table lists it or when it has the general shape: a known model, at
// least two spaces and six to eight digits. "X12  20230101" passes by its shape, while the same
// text with one space needs a table entry.
bool CycLabels::isCycName(const QString &hwName)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(X6|X12|X30|X42|X-9000|X9K\\S*|Photon( 2)?|Proton|AC1\\S+)\\s{2,}\\d{6,8}"));
    const QString name = hwName.trimmed();
    return hwNameTable().contains(name) || pattern.match(name).hasMatch();
}

// Returns the name of the first set whose branch equals every branch listed for the hardware, or
// an empty string. The branches are handed out even when no set fits.
QString CycLabels::labelSetFor(const QString &hwName, QStringList *branches)
{
    QStringList listed;
    for (const QJsonValue &v : hwNameTable().value(hwName.trimmed()))
        listed.append(v.toString());
    if (branches)
        *branches = listed;
    // all_of is true for an empty list, so without this check a name with no branches would get
    // the first set.
    if (listed.isEmpty())
        return {};
    for (const LabelSet &set : labelSets) {
        const QString branch = QString::fromLatin1(set.branch);
        // One differing branch is enough to refuse: "main" alone selects tool2023, but "main"
        // together with "training-mode" selects nothing, since the labels might then be wrong.
        if (std::all_of(listed.cbegin(), listed.cend(), [&branch](const QString &b) { return b == branch; }))
            return QString::fromLatin1(set.name);
    }
    return {};
}

// Changes the two configurations in place, and only for firmware 5.3 with a CYC name; otherwise
// the result keeps its default kind and the note stays empty.
CycLabels::Result CycLabels::apply(ConfigParams *appconf, ConfigParams *mcconf, const QString &hwName,
                                   int fwMajor, int fwMinor)
{
    Result result;
    if (fwMajor != 5 || fwMinor != 3 || !isCycName(hwName))
        return result;

    result.hardwareName = hwName.trimmed();
    result.labelSet = labelSetFor(hwName, &result.branches);

    // An empty set name finds no entry, which leads to the unknown-build case below.
    if (const LabelSet *set = labelSetNamed(result.labelSet)) {
        const QString source = QString::fromLatin1(set->source);
        const QJsonObject labels = loadJson(QString::fromLatin1(set->file));
        const QJsonObject appLabels = labels.value(QStringLiteral("appconf")).toObject();
        result.relabelled += relabelAll(appconf, appLabels, source);
        result.relabelled += relabelAll(mcconf, labels.value(QStringLiteral("mcconf")).toObject(), source);

        QStringList unlabelled = fieldList(QStringLiteral("appconf"));
        // Fields that have a label are removed first, so that only those the set says nothing
        // about are locked.
        unlabelled.removeIf([&appLabels](const QString &f) { return appLabels.contains(f); });
        result.readOnly +=
            markAllUnknown(appconf, unlabelled, QStringLiteral("CYC: not labelled for this build"));
        result.kind = Relabelled;
        return result;
    }

    const QString reason = QStringLiteral("CYC: unknown use");
    result.readOnly += markAllUnknown(appconf, fieldList(QStringLiteral("appconf")), reason);
    result.readOnly += markAllUnknown(mcconf, fieldList(QStringLiteral("mcconf")), reason);
    result.kind = UnknownBuild;
    return result;
}

// Builds the text from the stored counts. The set is looked up again because the result keeps only
// its name.
QString CycLabels::Result::note() const
{
    switch (kind) {
    case Relabelled: {
        const LabelSet *set = labelSetNamed(labelSet);
        const QString source = set ? QString::fromLatin1(set->source) : QString();
        return QCoreApplication::translate("CycLabels",
                                           "CYC build \"%1\": %2 settings shown under CYC's names, "
                                           "from %3; %4 more that CYC uses are read only.")
            .arg(hardwareName, QString::number(relabelled), source, QString::number(readOnly));
    }
    case UnknownBuild:
        return QCoreApplication::translate("CycLabels",
                                           "CYC build \"%1\": what CYC keeps in %2 of its settings is "
                                           "not known for this build, so they are shown read only.")
            .arg(hardwareName, QString::number(readOnly));
    default:
        return {};
    }
}
