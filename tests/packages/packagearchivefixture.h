#ifndef BRINDLOW_TESTS_PACKAGEARCHIVEFIXTURE_H
#define BRINDLOW_TESTS_PACKAGEARCHIVEFIXTURE_H

#include "packagefixture.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <utility>

// Package archives as the release site serves them: resource packs made by
// the rcc tool (BRINDLOW_RCC) in its binary form, each file at the path
// given, relative to the resource root.
struct PackageArchiveFixture
{
    using Files = QList<std::pair<QString, QByteArray>>;

    static QByteArray archive(const Files &files)
    {
        QTemporaryDir dir;
        QString qrc = QStringLiteral("<RCC><qresource prefix=\"/\">\n");
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QString local = QStringLiteral("f%1").arg(i);
            QFile file(dir.filePath(local));
            if (!file.open(QIODevice::WriteOnly) ||
                file.write(files.at(i).second) != files.at(i).second.size())
                return {};
            qrc += QStringLiteral("<file alias=\"%1\">%2</file>\n").arg(files.at(i).first, local);
        }
        qrc += QStringLiteral("</qresource></RCC>\n");
        QFile qrcFile(dir.filePath(QStringLiteral("a.qrc")));
        if (!qrcFile.open(QIODevice::WriteOnly) || qrcFile.write(qrc.toUtf8()) < 0)
            return {};
        qrcFile.close();
        const QString out = dir.filePath(QStringLiteral("a.rcc"));
        if (QProcess::execute(QStringLiteral(BRINDLOW_RCC), {QStringLiteral("--binary"), qrcFile.fileName(),
                                                             QStringLiteral("-o"), out}) != 0)
            return {};
        QFile rcc(out);
        return rcc.open(QIODevice::ReadOnly) ? rcc.readAll() : QByteArray();
    }

    // A package file named `name`, with a compatibility test when one is
    // given, and an icon.
    static QByteArray package(const QString &name, const QString &testQml = QString(),
                              const QByteArray &icon = QByteArray())
    {
        QList<PackageFixture::Entry> entries{{"name", name.toUtf8()},
                                             {"description", "The **" + name.toUtf8() + "** package."}};
        if (!testQml.isEmpty())
            entries.append({"pkgDescQml", testQml.toUtf8()});
        if (!icon.isEmpty())
            entries.append({"icon", icon});
        return PackageFixture::file(entries);
    }

    // An archive of one package per name, each in a folder of its own.
    static QByteArray archiveOf(const QStringList &names, const QString &testQml = QString())
    {
        Files files;
        for (const QString &name : names) {
            const QString folder = QString(name).replace(QLatin1Char(' '), QLatin1Char('_'));
            files.append({QStringLiteral("ruxo_packages/%1/%1.ruxopkg").arg(folder), package(name, testQml)});
        }
        return archive(files);
    }
};

#endif // BRINDLOW_TESTS_PACKAGEARCHIVEFIXTURE_H
