#include "platform/system/applifecycle.h"

#include <QMetaMethod>
#include <QSignalSpy>
#include <QtTest>

// The running application's end reaches the life cycle, so what must be saved on quitting (and
// on SIGTERM, which quits) is saved.
class tst_AppLifecycle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void quittingIsTermination()
    {
        AppLifecycle *lifecycle = AppLifecycle::application();
        QVERIFY(lifecycle);
        QCOMPARE(AppLifecycle::application(), lifecycle);   // one per process
        QSignalSpy terminate(lifecycle, &AppLifecycle::willTerminate);
        QSignalSpy background(lifecycle, &AppLifecycle::didEnterBackground);
        // What QCoreApplication emits when its event loop ends.
        QVERIFY(QMetaMethod::fromSignal(&QCoreApplication::aboutToQuit).invoke(QCoreApplication::instance(),
                                                                               Qt::DirectConnection));
        QCOMPARE(terminate.count(), 1);
        QCOMPARE(background.count(), 0);
    }

    void aPlainObjectFollowsNothing()
    {
        AppLifecycle plain;
        QSignalSpy terminate(&plain, &AppLifecycle::willTerminate);
        QVERIFY(QMetaMethod::fromSignal(&QCoreApplication::aboutToQuit).invoke(QCoreApplication::instance(),
                                                                               Qt::DirectConnection));
        QCOMPARE(terminate.count(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_AppLifecycle)
#include "tst_applifecycle.moc"
