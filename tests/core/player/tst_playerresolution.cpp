#include <QtTest>
class tst_PlayerResolution : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(tst_PlayerResolution)
#include "tst_playerresolution.moc"
