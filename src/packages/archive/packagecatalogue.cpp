/*
 * Offers the archive's packages as a list model, narrowed in two steps. The listing holds every
 * package that is no library, a set of verdicts says which of them suit one firmware record, and
 * the rows are indexes into the listing that pass both the verdicts and the name filter. A change
 * of filter repeats only the last step, while reload runs through all of them. Verdicts match the
 * listing by position, so the two must be renewed together.
 */
#include "packagecatalogue.h"

#include "packages/archive/packagearchive.h"
#include "packages/transfer/codeloader.h"

namespace {

// Firmware records whose verdicts are kept: the board, the board behind it
// on the bus, and none, with room to spare.
constexpr int keptVerdictSets = 4;

} // namespace

PackageCatalogue::PackageCatalogue(QObject *parent)
    : QAbstractListModel(parent)
{
}

void PackageCatalogue::setLoader(CodeLoader *loader)
{
    if (mLoader == loader)
        return;
    mLoader = loader;
    // Another loader may answer for another session.
    mVerdicts.clear();
    // With no set chosen, refilter hides nothing for compatibility; the rows themselves stay as
    // they are until the next reload or filter change.
    mShownSet = -1;
    Q_EMIT loaderChanged();
}

void PackageCatalogue::setFilter(const QString &filter)
{
    if (mFilter == filter)
        return;
    mFilter = filter;
    Q_EMIT filterChanged();
    refilter();
}

void PackageCatalogue::reload(bool reread)
{
    // The kept generation starts at -1 and the archive's count at 0, so the first reload always
    // reads.
    const bool stale = reread || mGeneration != PackageArchive::generation();
    if (stale) {
        mGeneration = PackageArchive::generation();
        mPresent = PackageArchive::present();
        mPackages.clear();
        mVerdicts.clear();
        const QList<RuxoPackage> listing = PackageArchive::list();
        for (const RuxoPackage &pkg : listing) {
            if (!pkg.isLibrary)
                mPackages.append({pkg, pkg.name.toLower(), pkg.iconSrc()});
        }
    }
    // Chosen only after the listing is final, as new verdicts are made from it. The loader is a
    // guarded pointer: once destroyed it reads as null, which counts as no board.
    mShownSet = verdictsFor(mLoader ? mLoader->compatibilityTarget() : std::nullopt);
    refilter();
    if (stale)
        Q_EMIT countChanged(); // the archive's count may have changed alone
}

int PackageCatalogue::verdictsFor(const std::optional<FW_RX_PARAMS> &target)
{
    for (int i = 0; i < mVerdicts.size(); ++i) {
        if (mVerdicts.at(i).target == target)
            return i;
    }
    Verdicts verdicts{target, {}};
    verdicts.show.reserve(mPackages.size());
    for (const Entry &entry : std::as_const(mPackages))
        verdicts.show.append(!target || !mLoader ||
                             mLoader->shouldShowPackageFromRxpReuseEngine(entry.pkg, *target, nullptr));
    // Dropping the oldest set shifts the others down by one, so an index from before is no longer
    // valid and the caller must take the returned one. With four sets kept, a fifth record gets
    // index 3.
    if (mVerdicts.size() >= keptVerdictSets)
        mVerdicts.removeFirst();
    mVerdicts.append(std::move(verdicts));
    return int(mVerdicts.size() - 1);
}

void PackageCatalogue::refilter()
{
    const int before = int(mRows.size());
    // An empty filter is contained in every name and so hides nothing.
    const QString needle = mFilter.toLower();
    beginResetModel();
    mRows.clear();
    for (int i = 0; i < mPackages.size(); ++i) {
        const bool shown = mShownSet < 0 || mVerdicts.at(mShownSet).show.value(i, true);
        if (shown && mPackages.at(i).lowerName.contains(needle))
            mRows.append(i);
    }
    endResetModel();
    // Rows can change while their number stays the same; views learn of that through the model
    // reset.
    if (before != mRows.size())
        Q_EMIT countChanged();
}

RuxoPackage PackageCatalogue::packageAt(int row) const
{
    return row >= 0 && row < mRows.size() ? mPackages.at(mRows.at(row)).pkg : RuxoPackage();
}

int PackageCatalogue::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(mRows.size());
}

QVariant PackageCatalogue::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= mRows.size())
        return {};
    const Entry &entry = mPackages.at(mRows.at(index.row()));
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return entry.pkg.name;
    case DescriptionRole:
        return entry.pkg.description;
    case IconRole:
        return entry.icon;
    case PackageRole:
        return QVariant::fromValue(entry.pkg);
    default:
        return {};
    }
}

QHash<int, QByteArray> PackageCatalogue::roleNames() const
{
    return {{NameRole, "pkgName"},
            {DescriptionRole, "pkgDescription"},
            {IconRole, "pkgIcon"},
            {PackageRole, "pkg"}};
}
