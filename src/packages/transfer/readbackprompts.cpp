/*
 * Puts the read-back's questions to the user through Qt's static dialog functions, each of which
 * blocks in a nested event loop until it is closed. The texts are looked up in the "CodeLoader"
 * translation context, so changing that name or a source text loses its translation.
 */
#include "readbackprompts.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

bool WidgetReadBackPrompts::askSaveImports(int count)
{
    return QMessageBox::warning(mParent, QCoreApplication::translate("CodeLoader", "Imports"),
                                QCoreApplication::translate(
                                    "CodeLoader", "%1 imports found. Do you want to save them as files?")
                                    .arg(count),
                                QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

QString WidgetReadBackPrompts::chooseDirectory()
{
    // A cancelled chooser gives an empty string, which LispReadBack::saveImports() takes as a wish
    // to save nothing.
    return QFileDialog::getExistingDirectory(mParent,
                                             QCoreApplication::translate("CodeLoader", "Choose Directory"),
                                             QString(), QFileDialog::ShowDirsOnly);
}

bool WidgetReadBackPrompts::askReplace(const QString &importName)
{
    // Anything but Yes keeps the existing file.
    return QMessageBox::question(
               mParent, QCoreApplication::translate("CodeLoader", "Replace File"),
               QCoreApplication::translate("CodeLoader", "File %1 exists. Do you want to replace it?")
                   .arg(importName),
               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void WidgetReadBackPrompts::showCritical(const QString &title, const QString &text)
{
    QMessageBox::critical(mParent, title, text);
}
