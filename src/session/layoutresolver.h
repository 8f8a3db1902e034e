#ifndef BRINDLOW_SESSION_LAYOUTRESOLVER_H
#define BRINDLOW_SESSION_LAYOUTRESOLVER_H

#include <QObject>

class RuxoInterface;

// Reacts to configurations that do not fit the loaded parameter sets: loads
// the parameter folder of an unknown layout signature (keeping the other
// set's values), reports a configuration that could not be read, and warns
// about risky limits in a motor configuration just written.
class LayoutResolver : public QObject
{
    Q_OBJECT

public:
    explicit LayoutResolver(RuxoInterface *session);

    // Loads the folder whose `isMc` parameter file has `signature`.
    void resolve(bool isMc, unsigned int signature);
    void reportDeserializeFailure(bool isMc, bool isApp);

public Q_SLOTS:
    void checkWrittenConfiguration(bool checkSet);

private:
    RuxoInterface *mSession;
};

#endif // BRINDLOW_SESSION_LAYOUTRESOLVER_H
