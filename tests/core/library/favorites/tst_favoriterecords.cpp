#include "core/library/favoriterecords.h"

#include <QtTest>

class tst_FavoriteRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void placeholder() {}
};

QTEST_GUILESS_MAIN(tst_FavoriteRecords)
#include "tst_favoriterecords.moc"
