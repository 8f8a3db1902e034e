#ifndef BRINDLOW_PACKAGES_PACKAGECATALOGUE_H
#define BRINDLOW_PACKAGES_PACKAGECATALOGUE_H

#include "packages/formats/ruxopackage.h"
#include "protocol/datatypes.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

#include <optional>

class CodeLoader;

// The packages of the archive that a page offers for the connected board:
// not libraries, passing their own compatibility test (through the page's
// loader) and holding the filter text in their name, in any letter case.
// The listing is read again only when the archive was registered anew, and
// the verdicts only for a firmware record not seen with this listing, so
// typing in the filter only filters what is kept.
class PackageCatalogue : public QAbstractListModel
{
    Q_OBJECT
    Q_MOC_INCLUDE("packages/transfer/codeloader.h")
    Q_PROPERTY(CodeLoader *loader READ loader WRITE setLoader NOTIFY loaderChanged)
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // Packages of the archive (libraries aside), before any is hidden.
    Q_PROPERTY(int archiveCount READ archiveCount NOTIFY countChanged)
    // An archive is there, even when it holds no package (PackageArchive::present).
    Q_PROPERTY(bool archivePresent READ archivePresent NOTIFY countChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, DescriptionRole, IconRole, PackageRole };

    explicit PackageCatalogue(QObject *parent = nullptr);

    CodeLoader *loader() const { return mLoader; }
    void setLoader(CodeLoader *loader);
    QString filter() const { return mFilter; }
    void setFilter(const QString &filter);
    int count() const { return int(mRows.size()); }
    int archiveCount() const { return int(mPackages.size()); }
    bool archivePresent() const { return mPresent; }

    // Brings the list up to date: the archive's listing when it was
    // registered anew (or `reread`), the verdicts for the board now
    // connected, then the filter.
    Q_INVOKABLE void reload(bool reread = false);
    // The package of a row (a default record outside the rows).
    Q_INVOKABLE RuxoPackage packageAt(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void loaderChanged();
    void filterChanged();
    void countChanged();

private:
    struct Entry
    {
        RuxoPackage pkg;
        QString lowerName;
        QString icon;
    };
    // The verdicts of every kept package for one firmware record (none: no
    // board connected, where every package is shown).
    struct Verdicts
    {
        std::optional<FW_RX_PARAMS> target;
        QList<bool> show;
    };

    int verdictsFor(const std::optional<FW_RX_PARAMS> &target);
    void refilter();

    QPointer<CodeLoader> mLoader;
    QString mFilter;
    int mGeneration = -1;
    bool mPresent = false;
    QList<Entry> mPackages;
    QList<Verdicts> mVerdicts;
    int mShownSet = -1; // the verdicts in use, an index of mVerdicts
    QList<int> mRows;
};

#endif // BRINDLOW_PACKAGES_PACKAGECATALOGUE_H
