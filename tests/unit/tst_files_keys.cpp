#include "core/files.h"

#include <QTest>

#ifdef __GLIBC__
#include <malloc.h>
#endif

// Under a sanitizer its own allocator serves every block and glibc's statistics stay empty.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QV_OWN_ALLOCATOR 1
#endif
#endif

class TestFilesUnit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Views of one file at one size share one decoded image, whatever name or manager they hold.
    void serverImageIdentity()
    {
        FileManager a(nullptr, QStringLiteral("/tmp/m1"));
        FileManager b(nullptr, QStringLiteral("/tmp/m2"));
        const ServerImage named{&a, QStringLiteral("f1"), 320, QStringLiteral("cat.jpg")};
        const ServerImage bare{&b, QStringLiteral("f1"), 320, QString()};
        const ServerImage smaller{&a, QStringLiteral("f1"), 160, QStringLiteral("cat.jpg")};
        const ServerImage other{&a, QStringLiteral("f2"), 320, QStringLiteral("cat.jpg")};
        QVERIFY(named == bare);
        QCOMPARE(qHash(named), qHash(bare));
        QVERIFY(!(named == smaller));
        QVERIFY(!(named == other));
        QCOMPARE(named.debugLabel(), QStringLiteral("ServerImage(f1)"));

        ImageCache cache;
        QImage img(4, 4, QImage::Format_RGB32);
        img.fill(Qt::green);
        cache.insert(named, img);
        QCOMPARE(cache.find(bare), img);
        QVERIFY(cache.find(smaller).isNull());
        cache.remove(bare);
        QCOMPARE(cache.count(), 0);
    }

    void keys()
    {
        QCOMPARE(FileManager::_key(QStringLiteral("f1"), 0), QStringLiteral("f1/0"));
        QCOMPARE(FileManager::_key(QStringLiteral("f1"), 800), QStringLiteral("f1/800"));
    }

    // A picture freed after a larger one still goes back to the system: the allocator's
    // threshold for mapping blocks does not slide up to the largest block freed.
    void largeBlocksStayMapped()
    {
#if !defined(__GLIBC__) || defined(QV_OWN_ALLOCATOR)
        QSKIP("the threshold is glibc's allocator's");
#else
        FileManager files(nullptr, QStringLiteral("/tmp/m1"));
        {
            QByteArray large(8 * 1024 * 1024, Qt::Uninitialized);
            large[0] = 1;
        }
        const size_t mappedBefore = mallinfo2().hblkhd;
        QByteArray picture(2 * 1024 * 1024, Qt::Uninitialized);
        picture[0] = 1;
        QVERIFY(mallinfo2().hblkhd >= mappedBefore + 2 * 1024 * 1024);
#endif
    }
};

QTEST_GUILESS_MAIN(TestFilesUnit)
#include "tst_files_keys.moc"
