/*
 * Derives showing and appeared() from three inputs. Each setter takes showing() before storing its
 * value, and update() compares that with the state afterwards.
 */
#include "pageappearance.h"

void PageAppearance::setTop(QObject *page)
{
    if (m_top == page)
        return;
    const bool was = showing();
    m_top = page;
    Q_EMIT topChanged();
    update(true, was);
}

void PageAppearance::setTabCurrent(bool current)
{
    if (m_tabCurrent == current)
        return;
    const bool was = showing();
    m_tabCurrent = current;
    Q_EMIT tabCurrentChanged();
    update(false, was);
}

void PageAppearance::setCovered(bool covered)
{
    if (m_covered == covered)
        return;
    const bool was = showing();
    m_covered = covered;
    Q_EMIT coveredChanged();
    update(false, was);
}

void PageAppearance::update(bool topReplaced, bool wasShowing)
{
    const bool now = showing();
    if (now != wasShowing)
        Q_EMIT showingChanged();
    // Replacing the top of a visible stack leaves showing() true, yet the new page has appeared.
    if (now && (topReplaced || !wasShowing))
        Q_EMIT appeared(m_top);
}
