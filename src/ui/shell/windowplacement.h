#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class Clock;
class DelayedWork;
class SettingsStore;

// Where the window opens and how large: the first time, phone-shaped but never taller than the
// screen's free area; after that, where the user left it (moved back inside the screen when the
// screens changed). Remembers every move and resize, a moment after it settles.
class WindowPlacement : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    static constexpr int kFirstWidth = 430;
    static constexpr int kFirstHeight = 932;
    static constexpr int kMinimumWidth = 360;
    static constexpr int kMinimumHeight = 480;
    // Room the window manager's title bar and borders take around the window's content.
    static constexpr int kFrameAllowance = 48;

    explicit WindowPlacement(QObject *parent = nullptr);   // QML: the app's settings and clock
    WindowPlacement(SettingsStore *settings, Clock *clock, QObject *parent = nullptr);
    ~WindowPlacement() override;

    // The geometry for a window on a screen whose free area is available, from what was stored.
    static QRect placed(const std::optional<QRect> &stored, const QRect &available);

    // Places window now and remembers its geometry from then on.
    Q_INVOKABLE void place(QWindow *window);

private:
    void remember();

    SettingsStore *m_settings;
    QPointer<QWindow> m_window;
    std::unique_ptr<DelayedWork> m_save;
};
