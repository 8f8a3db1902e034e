#ifndef BRINDLOW_DASHBOARD_DASHGLIDE_H
#define BRINDLOW_DASHBOARD_DASHGLIDE_H

#include <QObject>
#include <QQmlParserStatus>
#include <QQmlProperty>
#include <QQmlPropertyValueSource>

// How a dashboard part changes strength in calm mode, set on the property
// it drives (`DashGlide on opacity { to: part.opacity }`): lighting up, a
// flash or going back to rest glides there over durationMs, while the small
// steps of a part's strength following its value (under glideFrom, from
// where the part is now) jump with the value, so that a ride does not keep
// the screen redrawing. Glides step on the shared GlideClock.
class DashGlide : public QObject, public QQmlPropertyValueSource, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlPropertyValueSource QQmlParserStatus)
    Q_PROPERTY(qreal to READ to WRITE setTo NOTIFY toChanged)

public:
    static constexpr int durationMs = 350;
    static constexpr qreal glideFrom = 0.1;

    explicit DashGlide(QObject *parent = nullptr);
    ~DashGlide() override;

    qreal to() const { return mTo; }
    void setTo(qreal to);

    void setTarget(const QQmlProperty &property) override;
    void classBegin() override;
    void componentComplete() override;

    // Shows where the glide is at `nowMs`; the clock's step.
    void advance(qint64 nowMs);

signals:
    void toChanged();

private:
    qreal shown() const;
    void show(qreal value);
    // Ends a glide under way, if any.
    void settle();

    QQmlProperty mProperty;
    qreal mTo = 0;
    bool mComplete = false;
    bool mGliding = false;
    qreal mFrom = 0;
    qint64 mStartMs = 0;
};

#endif // BRINDLOW_DASHBOARD_DASHGLIDE_H
