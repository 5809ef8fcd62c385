#include <QtTest>
class tst_PlayerSnapshot : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(tst_PlayerSnapshot)
#include "tst_playersnapshot.moc"
