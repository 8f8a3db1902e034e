#ifndef BRINDLOW_PACKAGES_READBACKPROMPTS_H
#define BRINDLOW_PACKAGES_READBACKPROMPTS_H

#include <QString>

class QWidget;

// The questions a code read-back asks while saving the imports it found:
// whether to save them, where, whether to replace a file, and the error of
// a file that cannot be written. The application answers with the widget
// toolkit's modal boxes; tests answer with their own.
class ReadBackPrompts
{
public:
    virtual ~ReadBackPrompts() = default;

    virtual bool askSaveImports(int count) = 0;
    // The chosen directory, empty when none was chosen.
    virtual QString chooseDirectory() = 0;
    virtual bool askReplace(const QString &importName) = 0;
    virtual void showCritical(const QString &title, const QString &text) = 0;
};

// The widget toolkit's message boxes and directory chooser, over `parent`.
class WidgetReadBackPrompts : public ReadBackPrompts
{
public:
    explicit WidgetReadBackPrompts(QWidget *parent = nullptr)
        : mParent(parent)
    {
    }

    bool askSaveImports(int count) override;
    QString chooseDirectory() override;
    bool askReplace(const QString &importName) override;
    void showCritical(const QString &title, const QString &text) override;

private:
    QWidget *mParent;
};

#endif // BRINDLOW_PACKAGES_READBACKPROMPTS_H
