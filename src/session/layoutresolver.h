#ifndef BRINDLOW_SESSION_LAYOUTRESOLVER_H
#define BRINDLOW_SESSION_LAYOUTRESOLVER_H

#include <QObject>

class ParameterSetLoader;

// Reacts to configurations that do not fit the loaded parameter sets: loads
// the parameter folder of an unknown layout signature (keeping the other
// set's values), reports a configuration that could not be read, and warns
// about risky limits in a motor configuration just written. It sees only
// the loader of the session's parameter sets; what it tells the user leaves
// through its signals.
class LayoutResolver : public QObject
{
    Q_OBJECT

public:
    explicit LayoutResolver(ParameterSetLoader *sets, QObject *parent = nullptr);

    // Loads the folder whose `isMc` parameter file has `signature`.
    void resolve(bool isMc, unsigned int signature);
    void reportDeserializeFailure(bool isMc, bool isApp);

public Q_SLOTS:
    void checkWrittenConfiguration(bool checkSet);

Q_SIGNALS:
    void statusMessage(const QString &msg, bool isGood);
    void messageDialog(const QString &title, const QString &msg, bool isGood, bool richText);

private:
    ParameterSetLoader *mSets;
};

#endif // BRINDLOW_SESSION_LAYOUTRESOLVER_H
