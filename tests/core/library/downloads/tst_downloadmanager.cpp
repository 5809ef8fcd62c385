#include <QTest>
class tst_DownloadManager : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(tst_DownloadManager)
#include "tst_downloadmanager.moc"
