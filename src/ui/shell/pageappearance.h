#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// When a page "appears", the one rule every screen uses: a page appears when it becomes the top
// of its tab's stack while that tab is current, when its tab becomes current again, and when a
// full-screen player cover over it closes (a player shown as a sheet does not hide it). One per
// tab stack; the stack binds the three inputs and forwards appeared() to the page. Main thread.
class PageAppearance : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *top READ top WRITE setTop NOTIFY topChanged FINAL)
    Q_PROPERTY(bool tabCurrent READ tabCurrent WRITE setTabCurrent NOTIFY tabCurrentChanged FINAL)
    Q_PROPERTY(bool covered READ covered WRITE setCovered NOTIFY coveredChanged FINAL)
    // The top page is on screen now.
    Q_PROPERTY(bool showing READ showing NOTIFY showingChanged FINAL)
public:
    using QObject::QObject;

    QObject *top() const { return m_top; }
    void setTop(QObject *page);
    bool tabCurrent() const { return m_tabCurrent; }
    void setTabCurrent(bool current);
    bool covered() const { return m_covered; }
    void setCovered(bool covered);
    bool showing() const { return m_top && m_tabCurrent && !m_covered; }

Q_SIGNALS:
    void topChanged();
    void tabCurrentChanged();
    void coveredChanged();
    void showingChanged();
    void appeared(QObject *page);

private:
    void update(bool topReplaced, bool wasShowing);

    QPointer<QObject> m_top;
    bool m_tabCurrent = false;
    bool m_covered = false;
};
