/*
 * Runs the fake session inside a real event loop and checks when and what it delivers. Each test
 * starts a task whose completion fills an optional captured by reference, then spins the loop
 * until it holds something, so an empty optional means "not delivered yet" and stays distinct from
 * a delivered error.
 */
#include "fakes/fakeurlsession.h"

#include <QtTest>

static UrlRequest get(const char *url)
{
    UrlRequest r;
    r.url = QUrl(QString::fromLatin1(url));
    return r;
}

// The fake must keep the real session's delivery rules, or code tested against it breaks live.
class tst_FakeUrlSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cancelDeliversLater();
    void bodyPresence_data();
    void bodyPresence();
    void unsupportedScheme();
};

void tst_FakeUrlSession::cancelDeliversLater()
{
    FakeUrlSession session;
    // With automatic answers off the task stays pending, so the cancel alone can end it.
    session.setAutoRespond(false);
    std::optional<Result<UrlResponse>> out;
    const auto id = session.dataTask(get("https://a.test/x"), this,
                                     [&out](Result<UrlResponse> r) { out = std::move(r); });
    session.cancel(id);
    // Cancelling must not call back from inside cancel(): a caller may still be changing its own
    // state there.
    QVERIFY(!out);
    session.deliverAll();   // a cancelled task is not answered again
    QCOMPARE(session.pendingCount(), 0);
    QTRY_VERIFY(out.has_value());
    QCOMPARE(out->error().code, int(neterror::Cancelled));
}

void tst_FakeUrlSession::bodyPresence_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("noBody");
    QTest::addColumn<bool>("hasBody");
    QTest::newRow("GET 200") << QByteArray("GET") << 200 << false << true;
    // This row and the next lose the body through the method or the status alone; the last loses
    // it through the canned flag on a plain GET.
    QTest::newRow("HEAD") << QByteArray("HEAD") << 200 << false << false;
    QTest::newRow("204") << QByteArray("GET") << 204 << false << false;
    QTest::newRow("no body") << QByteArray("GET") << 200 << true << false;
}

void tst_FakeUrlSession::bodyPresence()
{
    QFETCH(QByteArray, method);
    QFETCH(int, status);
    QFETCH(bool, noBody);
    QFETCH(bool, hasBody);
    FakeUrlSession session;
    FakeUrlSession::Canned c;
    c.status = status;
    c.noBody = noBody;
    session.route(QStringLiteral("https://a.test/"), c);
    UrlRequest request = get("https://a.test/x");
    request.method = method;
    std::optional<Result<UrlResponse>> out;
    session.dataTask(request, this, [&out](Result<UrlResponse> r) { out = std::move(r); });
    QTRY_VERIFY(out.has_value());
    // The canned answer never sets a body, yet the first row expects one to be present.
    QCOMPARE((*out)->body.has_value(), hasBody);
}

void tst_FakeUrlSession::unsupportedScheme()
{
    FakeUrlSession session;
    std::optional<Result<UrlResponse>> out;
    session.dataTask(get("file:///etc/passwd"), this, [&out](Result<UrlResponse> r) { out = std::move(r); });
    QTRY_VERIFY(out.has_value());
    QCOMPARE(out->error().code, int(neterror::UnsupportedURL));
}

QTEST_GUILESS_MAIN(tst_FakeUrlSession)
#include "tst_fakeurlsession.moc"
