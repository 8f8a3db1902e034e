#ifndef BRINDLOW_DASHBOARD_DASHGLIDE_H
#define BRINDLOW_DASHBOARD_DASHGLIDE_H

#include <QObject>
#include <QQmlParserStatus>
#include <QQmlProperty>
#include <QQmlPropertyValueSource>

// How a dashboard part changes strength in calm mode, set on the property
// it drives (`DashGlide on opacity { to: part.opacity }`): lighting up, a
// flash or going back to rest glides there over `duration`, while the small
// steps of a part's strength following its value (under `glideFrom`, from
// where the part is now) jump with the value, so that a ride does not keep
// the screen redrawing. Glides step on the shared GlideClock.
class DashGlide : public QObject, public QQmlPropertyValueSource, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlPropertyValueSource QQmlParserStatus)
    Q_PROPERTY(qreal to READ to WRITE setTo NOTIFY toChanged)
    Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(qreal glideFrom READ glideFrom WRITE setGlideFrom NOTIFY glideFromChanged)
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)

public:
    static constexpr int defaultDurationMs = 350;

    explicit DashGlide(QObject *parent = nullptr);
    ~DashGlide() override;

    qreal to() const { return mTo; }
    void setTo(qreal to);
    int duration() const { return mDurationMs; }
    void setDuration(int ms);
    qreal glideFrom() const { return mGlideFrom; }
    void setGlideFrom(qreal step);
    bool isRunning() const { return mRunning; }

    void setTarget(const QQmlProperty &property) override;
    void classBegin() override;
    void componentComplete() override;

    // Shows where the glide is at `nowMs`; the clock's step.
    void advance(qint64 nowMs);

signals:
    void toChanged();
    void durationChanged();
    void glideFromChanged();
    void runningChanged();

private:
    qreal shown() const;
    void show(qreal value);
    // Ends a glide under way, if any.
    void settle();
    void setRunning(bool running);

    QQmlProperty mProperty;
    qreal mTo = 0;
    int mDurationMs = defaultDurationMs;
    qreal mGlideFrom = 0.1;
    bool mComplete = false;
    bool mRunning = false;
    qreal mFrom = 0;
    qint64 mStartMs = 0;
};

#endif // BRINDLOW_DASHBOARD_DASHGLIDE_H
