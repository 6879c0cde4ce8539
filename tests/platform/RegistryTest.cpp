/*
 * Tests the settings store and the TRegistry class that reads and writes through it. The contract
 * tests run once against the memory backend and once against the file backend, so both must give
 * the same answers. The file tests mostly write through one store, or put prepared bytes on disk,
 * and then ask a second store on the same path, so that the answer has to come from the file.
 * Where messages to the user matter, a RecordingMessageSink is put in place before the store is
 * made, and the test counts what arrives. The TRegistry tests at the end work mainly on a memory
 * store and check its open key, its read-only state and its return values.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QUuid>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include "common/TestSupport.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"

namespace {

// A settings file of its own for each test.
QString freshSettingsPath() {
  // The unique folder also keeps apart what the store puts next to the file, such as the lock and
  // the ".damaged" copies. Just the folder is made here: the settings file does not exist until a
  // test or a store writes it.
  const QString dir =
      testsupport::tempRoot() + QStringLiteral("/reg-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  QDir().mkpath(dir);
  return dir + QStringLiteral("/Corvanta.reg");
}

// These three helpers fill RegValue in the order type, data, integer. The field a type does not
// use is left empty or 0, so tests can compare all three fields whatever the type. A literal
// passed to binary() ends at its first zero byte; data with zeros needs a QByteArray with an
// explicit length.
RegValue binary(const QByteArray& bytes) { return RegValue{RegValueType::Binary, bytes, 0}; }
RegValue text(const QString& s) { return RegValue{RegValueType::String, s.toUtf8(), 0}; }
RegValue integer(int32_t i) { return RegValue{RegValueType::Integer, {}, i}; }

QByteArray pattern(int size) {
  // Byte i is (7i + 3) mod 256, so the data starts 3, 10, 17. As 7 is odd, no value repeats within
  // 256 bytes, and a shifted, cut or swapped block shows up in a comparison. With size 37 the last
  // byte is 36 * 7 + 3 = 255.
  QByteArray b(size, '\0');
  for (int i = 0; i < size; ++i) b[i] = char((i * 7 + 3) & 0xFF);
  return b;
}

// ---------------------------------------------------------------------------
// The same contract for both backends.

struct Backend {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores,
  // as GoogleTest demands.
  const char* name;
  // A factory rather than a store, so that every test starts with an empty one.
  std::function<std::unique_ptr<SettingsStore>()> make;
};

class StoreContract : public ::testing::TestWithParam<Backend> {};

TEST_P(StoreContract, KeysAndValueNamesAreCaseInsensitiveAndKeepFirstSpelling) {
  auto store = GetParam().make();
  // The first write fixes the spelling of the key and of the value name. The second one below
  // differs in case and adds a backslash at both ends, yet must reach the same key and replace the
  // same value.
  store->setValue(QStringLiteral("Software\\Corvanta Software\\Corvanta\\11.0"), QStringLiteral("UnitsOfMeasure"),
                  binary("\x01\x02"));
  store->setValue(QStringLiteral("\\SOFTWARE\\corvanta software\\CORVANTA\\11.0\\"), QStringLiteral("unitsofmeasure"),
                  binary("\x03"));
  store->createKey(QStringLiteral("software\\Other"));

  // The empty path stands for the root. A single entry shows that "SOFTWARE" and "software" did
  // not become keys of their own.
  EXPECT_EQ(store->subKeys(QString()), QStringList{QStringLiteral("Software")});
  EXPECT_EQ(store->subKeys(QStringLiteral("SOFTWARE")),
            (QStringList{QStringLiteral("Corvanta Software"), QStringLiteral("Other")}));
  EXPECT_EQ(store->valueNames(QStringLiteral("software\\corvanta software\\corvanta\\11.0")),
            QStringList{QStringLiteral("UnitsOfMeasure")});
  const auto v =
      store->value(QStringLiteral("Software\\Corvanta Software\\Corvanta\\11.0"), QStringLiteral("UNITSOFMEASURE"));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->data, QByteArray("\x03"));
}

TEST_P(StoreContract, EmptyKeysExistAndDeletingAKeyTakesItsSubKeys) {
  auto store = GetParam().make();
  // Creating the deepest key also brings its parents into being: A\B is never created by name, but
  // is expected to exist below.
  store->createKey(QStringLiteral("A\\B\\C"));
  store->setValue(QStringLiteral("A\\B\\C\\D"), QStringLiteral("x"), integer(5));
  store->setValue(QStringLiteral("A"), QStringLiteral("keep"), text(QStringLiteral("yes")));
  EXPECT_TRUE(store->keyExists(QStringLiteral("A\\B")));
  EXPECT_TRUE(store->keyExists(QStringLiteral("a\\b\\c")));
  EXPECT_TRUE(store->valueNames(QStringLiteral("A\\B\\C")).isEmpty());

  // Removes B with C and D under it, while A and its value stay. A second call returns false
  // because nothing is left to delete.
  EXPECT_TRUE(store->deleteKey(QStringLiteral("a\\B")));
  EXPECT_FALSE(store->keyExists(QStringLiteral("A\\B")));
  EXPECT_FALSE(store->keyExists(QStringLiteral("A\\B\\C\\D")));
  EXPECT_FALSE(store->value(QStringLiteral("A\\B\\C\\D"), QStringLiteral("x")));
  EXPECT_TRUE(store->value(QStringLiteral("A"), QStringLiteral("keep")));
  EXPECT_FALSE(store->deleteKey(QStringLiteral("A\\B")));
  EXPECT_FALSE(store->deleteKey(QString()));  // the root cannot go

  EXPECT_TRUE(store->deleteValue(QStringLiteral("A"), QStringLiteral("KEEP")));
  EXPECT_FALSE(store->deleteValue(QStringLiteral("A"), QStringLiteral("keep")));
  EXPECT_TRUE(store->keyExists(QStringLiteral("A")));  // a key outlives its last value
}

TEST_P(StoreContract, ValuesKeepTypeAndExactContent) {
  auto store = GetParam().make();
  const QString key = QStringLiteral("K");
  struct Case {
    const char* name;
    RegValue value;
  } cases[] = {
      {"empty binary", binary(QByteArray())},
      {"odd binary", binary(pattern(37))},
      {"binary with zeros", binary(QByteArray("\0\0\xff\0", 4))},
      {"text", text(QStringLiteral("Stra\u00dfe \u2192 Nord"))},
      {"empty text", text(QString())},
      {"int min", integer(std::numeric_limits<int32_t>::min())},
      {"int max", integer(std::numeric_limits<int32_t>::max())},
  };
  // Everything is stored before anything is read back, so a value that landed under a neighbour's
  // name would be noticed.
  for (const Case& c : cases) store->setValue(key, QString::fromLatin1(c.name), c.value);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto v = store->value(key, QString::fromLatin1(c.name));
    ASSERT_TRUE(v);
    // All three fields are compared, which also checks that the unused one comes back empty or 0,
    // as the helpers set it.
    EXPECT_EQ(v->type, c.value.type);
    EXPECT_EQ(v->data, c.value.data);
    EXPECT_EQ(v->integer, c.value.integer);
  }
  // Same name, other type: the value is replaced, not duplicated.
  store->setValue(key, QStringLiteral("TEXT"), integer(7));
  EXPECT_EQ(store->value(key, QStringLiteral("text"))->type, RegValueType::Integer);
  // There were seven names before "TEXT" was written and there must still be seven, as it matches
  // "text" without regard to case.
  EXPECT_EQ(store->valueNames(key).size(), qsizetype(std::size(cases)));
}

// A key "k\\k\\...", levels deep.
QString keyOfDepth(int levels) {
  // For 3 levels the result is "k\k\k". In general it has 2 * levels - 1 characters, so 512 levels
  // make a path of 1023.
  QStringList parts;
  for (int i = 0; i < levels; ++i) parts << QStringLiteral("k");
  return parts.join(QLatin1Char('\\'));
}

// As deep as the registry lets keys nest, and no deeper.
TEST_P(StoreContract, KeysNestAtMost512LevelsDeep) {
  auto store = GetParam().make();
  store->createKey(keyOfDepth(512));
  EXPECT_TRUE(store->keyExists(keyOfDepth(512)));
  store->setValue(keyOfDepth(512), QStringLiteral("v"), integer(1));
  EXPECT_TRUE(store->value(keyOfDepth(512), QStringLiteral("v")));

  // Neither call returns a result, so the refusal can only be seen by asking for the keys
  // afterwards.
  store->createKey(keyOfDepth(513));
  store->setValue(keyOfDepth(520), QStringLiteral("v"), integer(2));
  EXPECT_FALSE(store->keyExists(keyOfDepth(513)));
  EXPECT_FALSE(store->value(keyOfDepth(520), QStringLiteral("v")));
  // TRegistry must pass the refusal on as false. The limit counts from the root, not from the open
  // key: with level 512 open, the relative name "deeper" would be level 513.
  TRegistry reg(store.get());
  EXPECT_FALSE(reg.OpenKey(keyOfDepth(600), true));
  EXPECT_TRUE(reg.OpenKey(keyOfDepth(512), false));
  EXPECT_FALSE(reg.OpenKey(QStringLiteral("deeper"), true));
}

// The file factory asks for a new path on each call, so tests of the file backend never meet each
// other's data.
INSTANTIATE_TEST_SUITE_P(Backends, StoreContract,
                         ::testing::Values(Backend{"Memory", [] { return makeMemorySettingsStore(); }},
                                           Backend{"File", [] { return makeFileSettingsStore(freshSettingsPath()); }}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// File backend.

TEST(FileSettingsStore, BinaryValuesKeepTheirSizeInAFreshInstance) {
  const QString path = freshSettingsPath();
  {
    // The block ends this store before the next one is made, so nothing can be handed over except
    // through the file.
    auto store = makeFileSettingsStore(path);
    store->setValue(QStringLiteral("K"), QStringLiteral("Odd"), binary(pattern(37)));
    store->setValue(QStringLiteral("K"), QStringLiteral("Empty"), binary(QByteArray()));
    store->createKey(QStringLiteral("K\\Bare"));
  }
  auto again = makeFileSettingsStore(path);
  EXPECT_EQ(again->lastError(), QString());
  // The length 37 is not a multiple of 3, so base64 text of it ends in padding. The exact size has
  // to survive that, and an empty value must stay a binary value of size 0 rather than go missing.
  const auto odd = again->value(QStringLiteral("K"), QStringLiteral("odd"));
  const auto empty = again->value(QStringLiteral("K"), QStringLiteral("empty"));
  ASSERT_TRUE(odd);
  ASSERT_TRUE(empty);
  EXPECT_EQ(odd->type, RegValueType::Binary);
  EXPECT_EQ(odd->data, pattern(37));
  EXPECT_EQ(empty->type, RegValueType::Binary);
  EXPECT_EQ(empty->data.size(), 0);
  EXPECT_TRUE(again->keyExists(QStringLiteral("K\\Bare")));
}

TEST(FileSettingsStore, SeesWritesOfAnotherInstance) {
  const QString path = freshSettingsPath();
  // Both stores stay alive throughout, so each has to notice that the file changed after it last
  // read it.
  auto a = makeFileSettingsStore(path);
  auto b = makeFileSettingsStore(path);
  EXPECT_FALSE(b->value(QStringLiteral("K"), QStringLiteral("n")));  // b has read the (missing) file
  for (int i = 1; i <= 3; ++i) {                                     // same size each time
    // The numbers 1 to 3 all have one digit, which keeps the file's length the same. A store that
    // compared sizes alone would go on returning the old number.
    a->setValue(QStringLiteral("K"), QStringLiteral("n"), integer(i));
    const auto v = b->value(QStringLiteral("K"), QStringLiteral("n"));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->integer, i);
  }
  // The other direction: b changes the file and a, which wrote last, must see the key gone.
  EXPECT_TRUE(b->deleteKey(QStringLiteral("K")));
  EXPECT_FALSE(a->keyExists(QStringLiteral("K")));
}

TEST(FileSettingsStore, TwoWritersAtOnceLoseNothing) {
  const QString path = freshSettingsPath();
  auto a = makeFileSettingsStore(path);
  auto b = makeFileSettingsStore(path);
  constexpr int kPerWriter = 40;
  // Each thread has its own store, so the two meet only in the file. A write must therefore take
  // in what the other has stored since; writing back an older picture of the file would drop
  // values.
  auto writer = [](SettingsStore* store, const QString& prefix) {
    for (int i = 0; i < kPerWriter; ++i)
      store->setValue(QStringLiteral("Shared"), prefix + QString::number(i), integer(i));
  };
  std::thread t1(writer, a.get(), QStringLiteral("a"));
  std::thread t2(writer, b.get(), QStringLiteral("b"));
  t1.join();
  t2.join();
  auto check = makeFileSettingsStore(path);
  // The prefixes keep the names apart, a0 to a39 and b0 to b39, so a full result has 80 values.
  // The loop below then names the ones that are missing.
  EXPECT_EQ(check->valueNames(QStringLiteral("Shared")).size(), 2 * kPerWriter);
  for (int i = 0; i < kPerWriter; ++i) {
    EXPECT_TRUE(check->value(QStringLiteral("Shared"), QStringLiteral("a") + QString::number(i))) << i;
    EXPECT_TRUE(check->value(QStringLiteral("Shared"), QStringLiteral("b") + QString::number(i))) << i;
  }
  // Waiting for the other writer is normal and must not be left behind as an error.
  EXPECT_EQ(a->lastError(), QString());
  EXPECT_EQ(b->lastError(), QString());
}

TEST(FileSettingsStore, WaitsForAnotherWritersLock) {
  const QString path = freshSettingsPath();
  QLockFile held(path + QStringLiteral(".lock"));
  // tryLock(0) does not wait. The check comes before the thread starts because a failing ASSERT
  // leaves the test, and destroying a std::thread that has not been joined ends the process.
  ASSERT_TRUE(held.tryLock(0));
  auto store = makeFileSettingsStore(path);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    store->setValue(QStringLiteral("K"), QStringLiteral("v"), integer(1));
    done = true;
  });
  // Time enough for the writer to reach the lock. If it ignored the lock, done would be set and
  // the file would exist by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(done.load());
  EXPECT_FALSE(QFileInfo::exists(path));
  // The lock must be released before the join, as the writer is waiting for it and the join would
  // wait for the writer.
  held.unlock();
  writer.join();
  EXPECT_TRUE(makeFileSettingsStore(path)->value(QStringLiteral("K"), QStringLiteral("v")));
}

TEST(FileSettingsStore, TakesOverAStaleLock) {
  const QString path = freshSettingsPath();
  const QString lockPath = path + QStringLiteral(".lock");
  // A lock left behind by a writer on another machine long ago.
  ASSERT_TRUE(testsupport::writeFile(lockPath, "4242\nbrisklet\nsome-other-host\n"));
  {
    QFile f(lockPath);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // QLockFile judges the age of a lock by the file's modification time, so the file is dated
    // back an hour. The block closes it before the store looks at it.
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
  }
  auto store = makeFileSettingsStore(path);
  const auto start = std::chrono::steady_clock::now();
  store->setValue(QStringLiteral("K"), QStringLiteral("v"), integer(1));
  // Taking over has to be quick as well as successful. The steady clock is used because changes to
  // the system time do not affect it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(store->lastError(), QString());
  EXPECT_TRUE(makeFileSettingsStore(path)->value(QStringLiteral("K"), QStringLiteral("v")));
}

TEST(FileSettingsStore, DamagedFileIsReportedKeptAsideAndReplacedOnWrite) {
  // No case leaves the value "a" readable, but the key K survives when its own name could be read
  // under a known header. The newer format is turned down as a whole, although its entry for K is
  // complete. In the range case 4294967296 is 2^32, which cut down to 32 bits would pass as 0, so
  // it has to be rejected and not shortened.
  struct Case {
    const char* name;
    QByteArray content;
    bool keyKept;  // the key entry itself is whole
  } cases[] = {
      {"garbage", QByteArray("\x00\x01\xfe garbage", 11), false},
      {"no header", "{\"keys\":[]}\n", false},
      {"newer format", "CorvantaSettings 2\n{\"keys\":[{\"key\":\"K\",\"values\":[]}]}\n", false},
      {"cut short", "CorvantaSettings 1\n{\"keys\":[{\"key\":\"K\",\"values\":[{\"name\":\"a\",", true},
      {"bad base64",
       "CorvantaSettings "
       "1\n{\"keys\":[{\"key\":\"K\",\"values\":[{\"name\":\"a\",\"type\":\"binary\",\"data\":\"@@@\"}]}]}",
       true},
      {"unknown type",
       "CorvantaSettings 1\n{\"keys\":[{\"key\":\"K\",\"values\":[{\"name\":\"a\",\"type\":\"float\",\"data\":1}]}]}",
       true},
      {"integer out of range",
       "CorvantaSettings "
       "1\n{\"keys\":[{\"key\":\"K\",\"values\":[{\"name\":\"a\",\"type\":\"integer\",\"data\":4294967296}]}]}",
       true},
      {"fractional integer",
       "CorvantaSettings "
       "1\n{\"keys\":[{\"key\":\"K\",\"values\":[{\"name\":\"a\",\"type\":\"integer\",\"data\":1.5}]}]}",
       true},
      {"key without name", "CorvantaSettings 1\n{\"keys\":[{\"values\":[]}]}", false},
      {"half a surrogate pair",
       "CorvantaSettings 1\n{\"keys\":[{\"key\":\"K\",\"values\":[{\"name\":\"a\",\"type\":\"string\",\"data\":"
       "\"x\\ud800\"}]}]}",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingMessageSink sink;
    // The sink is set before the store is made, so a message is caught whether it comes from
    // opening or from the first read.
    ScopedMessageSink scope(&sink);
    const QString path = freshSettingsPath();
    ASSERT_TRUE(testsupport::writeFile(path, c.content));
    auto store = makeFileSettingsStore(path);
    // This query needs the contents, so from here on the file has been read and the damage found.
    EXPECT_EQ(store->keyExists(QStringLiteral("K")), c.keyKept);
    EXPECT_FALSE(store->value(QStringLiteral("K"), QStringLiteral("a")));
    EXPECT_NE(store->lastError(), QString());
    EXPECT_EQ(testsupport::readFile(path), c.content);  // reading never rewrites it
    EXPECT_EQ(testsupport::readFile(path + QStringLiteral(".damaged")), c.content);
    ASSERT_EQ(sink.notified.size(), 1u);
    EXPECT_TRUE(sink.notified[0].text.contains(path + QStringLiteral(".damaged"))) << qPrintable(sink.notified[0].text);

    // The write replaces the damaged file with a sound one. The bytes set aside during reading
    // must stay as they were, and no second copy may be made of damage already kept.
    store->setValue(QStringLiteral("K"), QStringLiteral("after"), integer(9));
    EXPECT_EQ(testsupport::readFile(path + QStringLiteral(".damaged")), c.content);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".damaged2")));
    EXPECT_EQ(sink.notified.size(), 1u);  // told once
    // A new store finds no error, which shows that the file itself is sound again and not just the
    // first store's memory.
    auto fresh = makeFileSettingsStore(path);
    const auto v = fresh->value(QStringLiteral("K"), QStringLiteral("after"));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->integer, 9);
    EXPECT_EQ(fresh->lastError(), QString());
  }
}

// A settings file as the program writes it, and where each value lies in it.
struct WrittenSettings {
  QString path;
  // The exact bytes on disk, from which the tests make their cut and garbled versions.
  QByteArray bytes;
};

const QString kMain = QStringLiteral("Software\\Corvanta Software\\Corvanta\\11.0");
// Built from kMain, so it must stay below it: constants in one source file are initialised in the
// order they are written.
const QString kRecent = kMain + QStringLiteral("\\Recent Files");

// Stores seven values, three in kMain and four in the key below it. The damage tests depend on
// this order in the file: a cut before File3 loses File3 and File4 and nothing earlier.
WrittenSettings writeTypicalSettings() {
  WrittenSettings w{freshSettingsPath(), {}};
  auto store = makeFileSettingsStore(w.path);
  store->setValue(kMain, QStringLiteral("Alpha"), integer(-17));
  // The quotes, the line break and the non-ASCII letter all have to get through the file's text
  // format unchanged.
  store->setValue(kMain, QStringLiteral("Beta"), text(QStringLiteral("Stra\u00dfe \"Nord\"\n")));
  store->setValue(kMain, QStringLiteral("Gamma"), binary(pattern(40)));
  for (int i = 1; i <= 4; ++i)
    store->setValue(kRecent, QStringLiteral("File%1").arg(i), text(QStringLiteral("/home/eng/Main St %1.dgm").arg(i)));
  w.bytes = testsupport::readFile(w.path);
  return w;
}

TEST(FileSettingsStore, DamagedFileKeepsEveryValueThatCanStillBeRead) {
  const WrittenSettings good = writeTypicalSettings();
  // Keeps the bytes up to the first place where the name occurs. The callers include the quotation
  // marks, so the cut falls in front of the whole string.
  auto cutBefore = [&](const char* name) { return good.bytes.left(good.bytes.indexOf(name)); };
  auto garbleAround = [&](const char* name) {
    QByteArray b = good.bytes;
    // The junk starts 6 bytes before the name and is 14 long, so it covers the first 8 bytes from
    // the name on. That is all of "Beta" with its quotes and 2 bytes more, or "Recent F" of
    // "Recent Files".
    const qsizetype at = b.indexOf(name) - 6;
    // The explicit length is needed because the first byte is zero. Brackets and quotes in it do
    // not pair up, so a reader cannot find its way again by counting them.
    const QByteArray junk("\x00\xff{\"]:,\x01\x02[\x7f\"zz", 14);
    // As many bytes go as come in, so everything after the damage stays where it was.
    b.replace(at, junk.size(), junk);
    return b;
  };
  const QStringList all = {QStringLiteral("Alpha"), QStringLiteral("Beta"),  QStringLiteral("Gamma"),
                           QStringLiteral("File1"), QStringLiteral("File2"), QStringLiteral("File3"),
                           QStringLiteral("File4")};
  struct Case {
    const char* name;
    QByteArray content;
    // The values that may be missing; all others must come back whole. A garbled key name costs
    // all four of its values, all.mid(3), since there is no telling where they belong. A garbled
    // header, or a cut that takes just the closing brackets, costs nothing.
    QStringList lost;
  } cases[] = {
      {"cut inside a value of the last key",
       cutBefore("\"File3\""),
       {QStringLiteral("File3"), QStringLiteral("File4")}},
      {"cut inside the first value", cutBefore("\"Alpha\""), all},
      {"cut after the last value", good.bytes.left(good.bytes.size() - 4), {}},
      {"garbled value in the middle", garbleAround("\"Beta\""), {QStringLiteral("Beta")}},
      {"garbled key name", garbleAround("Recent Files"), all.mid(3)},
      {"garbled header", QByteArray("Corv\x00\xffSettings 1").append(good.bytes.mid(good.bytes.indexOf('\n'))), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingMessageSink sink;
    ScopedMessageSink scope(&sink);
    const QString path = freshSettingsPath();
    ASSERT_TRUE(testsupport::writeFile(path, c.content));
    auto store = makeFileSettingsStore(path);
    // Run on the damaged file, again after a write, and once more on a new store, so that neither
    // the write nor the next read may lose or bring back anything.
    auto check = [&](SettingsStore& s) {
      for (const QString& name : all) {
        const QString key = name.startsWith(QLatin1String("File")) ? kRecent : kMain;
        // The expected value is read from the undamaged file, which no case changes.
        const auto kept = makeFileSettingsStore(good.path)->value(key, name);
        const auto v = s.value(key, name);
        if (c.lost.contains(name)) {
          EXPECT_FALSE(v) << qPrintable(name);
          continue;
        }
        // ASSERT returns from the lambda alone, so the test goes on after it. It also requires
        // that the lambda returns nothing.
        ASSERT_TRUE(v) << qPrintable(name);
        EXPECT_EQ(v->type, kept->type) << qPrintable(name);
        EXPECT_EQ(v->data, kept->data) << qPrintable(name);
        EXPECT_EQ(v->integer, kept->integer) << qPrintable(name);
      }
    };
    check(*store);
    // The user is told once, with where the damaged copy is; the next write
    // keeps what was read.
    store->setValue(kMain, QStringLiteral("Delta"), integer(4));
    check(*store);
    ASSERT_EQ(sink.notified.size(), 1u);
    EXPECT_TRUE(sink.notified[0].text.contains(QStringLiteral("damaged")));
    EXPECT_TRUE(sink.notified[0].text.contains(path + QStringLiteral(".damaged"))) << qPrintable(sink.notified[0].text);
    // The copy must hold the bytes as they were before the write of Delta, as that write replaced
    // the original.
    EXPECT_EQ(testsupport::readFile(path + QStringLiteral(".damaged")), c.content);
    auto reread = makeFileSettingsStore(path);
    check(*reread);
    EXPECT_EQ(reread->value(kMain, QStringLiteral("Delta"))->integer, 4);
    EXPECT_EQ(reread->lastError(), QString());
  }
}

// Damage of any shape is read in time proportional to the file: the reading
// goes on past damage, and must never go back over what it has passed.
TEST(FileSettingsStore, HostileDamageIsReadInLinearTime) {
  const QByteArray header = "CorvantaSettings 1\n";
  const struct {
    const char* name;
    // Repeated to fill the file. Each unit leaves something open or starts something anew, which
    // tempts a reader to search ahead from every one of them.
    QByteArray unit;
  } cases[] = {
      {"open objects", "{"},
      {"key entries never closed", "{\"key\":\"k\",\"values\":[{\"data\":"},
      {"values never closed", "{\"name\":\"a\",\"type\":\"string\",\"data\":\"x\"}{\"data\":["},
      {"key entry starts", "{\"key\":{\"key\":"},
      {"strings", "\"\\\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingMessageSink sink;
    ScopedMessageSink scope(&sink);
    const QString path = freshSettingsPath();
    // Dividing by the unit's length gives files of about 3 MB in every case: 3145728 copies of the
    // single brace, 1048576 of the three-byte string unit.
    ASSERT_TRUE(testsupport::writeFile(path, header + c.unit.repeated(3 * 1024 * 1024 / c.unit.size())));
    // Started before the store is made, so the reading is measured whether it happens there or at
    // the first query.
    const testsupport::CpuClock clock;
    auto store = makeFileSettingsStore(path);
    store->keyExists(QStringLiteral("K"));
    // Linear reading takes well under a second; going back over 3 MB would
    // take minutes. The bound leaves room for sanitizers.
    RecordProperty("processor_ms_" + std::to_string(&c - cases), int(clock.elapsed()));
    EXPECT_LT(clock.elapsed(), 10000);
    // However many damaged places the file has, the user gets one message.
    EXPECT_EQ(sink.notified.size(), 1u);
  }
}

// A key nested deeper than keys may nest is damage: it is left out, the
// rest is kept, the user is told, and the next write is about the size of
// what was read, whatever the depth (each level used to be written as a key
// of its own, with the whole path).
TEST(FileSettingsStore, ADeepKeyIsDamageAndTheNextWriteStaysSmall) {
  struct Case {
    const char* name;
    // The cases at 512 and 513 stand on either side of the limit.
    int levels;
    bool kept;
  } cases[] = {
      {"as deep as keys go", 512, true},
      {"one level deeper", 513, false},
      {"thirty thousand levels", 30000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingMessageSink sink;
    ScopedMessageSink scope(&sink);
    const QString path = freshSettingsPath();
    // A backslash has to be doubled inside a JSON string. For 513 levels the path grows from 1025
    // to 1537 characters.
    const QByteArray deep = keyOfDepth(c.levels).toUtf8().replace("\\", "\\\\");
    const QByteArray content =
        "CorvantaSettings 1\n{\"keys\":[{\"key\":\"Software\\\\Corvanta\",\"values\":["
        "{\"name\":\"Kept\",\"type\":\"integer\",\"data\":7}]},{\"key\":\"" +
        deep + "\",\"values\":[{\"name\":\"Deep\",\"type\":\"integer\",\"data\":1}]}]}\n";
    ASSERT_TRUE(testsupport::writeFile(path, content));
    auto store = makeFileSettingsStore(path);
    EXPECT_EQ(store->value(QStringLiteral("Software\\Corvanta"), QStringLiteral("Kept")).value().integer, 7);
    EXPECT_EQ(store->keyExists(keyOfDepth(c.levels)), c.kept);
    EXPECT_EQ(bool(store->value(keyOfDepth(c.levels), QStringLiteral("Deep"))), c.kept);
    store->setValue(QStringLiteral("Software\\Corvanta"), QStringLiteral("Written"), integer(8));
    // This matters for the kept key too. Written level by level with full paths, 512 levels would
    // take about 393 KB, while the content here is under 2 KB.
    EXPECT_LT(QFileInfo(path).size(), content.size() + 1024);
    if (c.kept) {
      // Still empty after the write, so a key exactly at the limit counts as sound both when read
      // and when written.
      EXPECT_TRUE(sink.notified.empty());
    } else {
      ASSERT_EQ(sink.notified.size(), 1u);
      EXPECT_TRUE(sink.notified[0].text.contains(QStringLiteral("a key nested deeper than 512 levels")))
          << qPrintable(sink.notified[0].text);
      EXPECT_TRUE(sink.notified[0].text.contains(path + QStringLiteral(".damaged")))
          << qPrintable(sink.notified[0].text);
      EXPECT_EQ(testsupport::readFile(path + QStringLiteral(".damaged")), content);
    }
    auto reread = makeFileSettingsStore(path);
    EXPECT_EQ(reread->value(QStringLiteral("Software\\Corvanta"), QStringLiteral("Kept")).value().integer, 7);
    EXPECT_EQ(reread->value(QStringLiteral("Software\\Corvanta"), QStringLiteral("Written")).value().integer, 8);
    EXPECT_EQ(reread->keyExists(keyOfDepth(c.levels)), c.kept);
    // The key that is too deep was left out of the write, so a later start finds nothing wrong and
    // does not warn again.
    EXPECT_EQ(reread->lastError(), QString());
  }
}

TEST(FileSettingsStore, AnOversizedFileIsNotReadAndIsTold) {
  RecordingMessageSink sink;
  ScopedMessageSink scope(&sink);
  const QString path = freshSettingsPath();
  // A valid start, then 60 MB of padding inside a string: whole, but far
  // larger than any settings file.
  QByteArray bytes =
      "CorvantaSettings 1\n{\"keys\":[{\"key\":\"K\",\"values\":[{\"name\":\"s\",\"type\":\"string\",\"data\":\"";
  // Ordinary letters in a string that is properly closed below, so the size is the one thing that
  // can make the store refuse the file.
  bytes.append(QByteArray(60 * 1024 * 1024, 'x'));
  bytes.append("\"}]}]}\n");
  ASSERT_TRUE(testsupport::writeFile(path, bytes));
  // Gives the memory back before the clock starts.
  bytes.clear();
  const testsupport::CpuClock clock;
  auto store = makeFileSettingsStore(path);
  // K stands at the very start of the file. That it is absent shows the file was not read in part
  // either.
  EXPECT_FALSE(store->keyExists(QStringLiteral("K")));
  RecordProperty("processor_ms", int(clock.elapsed()));
  EXPECT_LT(clock.elapsed(), 2000);
  ASSERT_EQ(sink.notified.size(), 1u);
  EXPECT_TRUE(sink.notified[0].text.contains(QStringLiteral("60 MB"))) << qPrintable(sink.notified[0].text);
  EXPECT_TRUE(sink.notified[0].text.contains(QStringLiteral("not read"))) << qPrintable(sink.notified[0].text);
  // Comparing sizes shows that the copy has its full length without loading 60 MB twice.
  EXPECT_EQ(QFileInfo(path + QStringLiteral(".damaged")).size(), QFileInfo(path).size());
}

// Lowers this process's file size limit for its lifetime: files cannot grow
// past it, as on a full disk (writes fail with EFBIG instead of a signal).
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // By default SIGXFSZ ends the process. It has to be ignored before the limit is lowered, so
    // that a write over the limit comes back as an error.
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    // Starts from the saved limits so that the hard limit stays as it is. Only the soft one is
    // lowered, and a process may raise that again without special rights.
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~ScopedFileSizeLimit() {
    // The limit goes back first and the signal handling after it, the reverse of the constructor,
    // so the signal is never active while the low limit holds.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
  // Tells whether the limit took effect. Without it a test would expect writes to fail that in
  // fact succeed.
  bool ok_ = false;
};

TEST(FileSettingsStore, AFailedWriteIsToldOnceWithItsCause) {
  // The store's message is expected to contain the system's own text for the error, so the test
  // takes it from the same source and works in any language.
  const QString tooLarge = QString::fromLocal8Bit(std::strerror(EFBIG));
  struct Case {
    const char* name;
    // With 2048 the small lock file fits but the 8000 bytes written below do not. With 1 even the
    // lock file is too large.
    rlim_t limit;  // 0: no limit, the folder is read-only instead
    QString cause;
  } cases[] = {
      {"file cannot grow", 2048, tooLarge},     // the lock is made, the settings are not
      {"not even the lock file", 1, tooLarge},  // once said "stays locked by another program"
      {"read-only folder", 0, QString::fromLocal8Bit(std::strerror(EACCES))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.limit == 0 && geteuid() == 0) continue;  // permissions do not hold for root
    const QString path = freshSettingsPath();
    const QString dir = QFileInfo(path).absolutePath();
    {
      // Puts a good file in place while writing still works. It must come through the failures
      // unchanged.
      auto before = makeFileSettingsStore(path);
      before->setValue(QStringLiteral("K"), QStringLiteral("kept"), integer(1));
    }
    const QByteArray old = testsupport::readFile(path);
    RecordingMessageSink sink;
    ScopedMessageSink scope(&sink);
    auto store = makeFileSettingsStore(path);
    {
      // Optional because the read-only case sets no limit. The block ends the limit before the
      // results are checked.
      std::optional<ScopedFileSizeLimit> limit;
      if (c.limit) {
        limit.emplace(c.limit);
        ASSERT_TRUE(limit->ok());
      } else {
        // Without write permission on the folder no file can be created in it, neither the lock
        // nor a new settings file.
        ASSERT_TRUE(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
      }
      TRegistry reg(store.get());
      ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\K"), false));
      const QByteArray big = pattern(8000);
      EXPECT_FALSE(reg.WriteBinaryData(QStringLiteral("big"), big.constData(), int(big.size())));
      EXPECT_FALSE(reg.WriteBinaryData(QStringLiteral("other"), big.constData(), int(big.size())));
      // Restored after the failed writes so that the folder can be used and cleaned up normally.
      if (!c.limit)
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ASSERT_EQ(sink.notified.size(), 1u);  // once, though two writes failed
    const QString told = sink.notified[0].text;
    EXPECT_TRUE(told.contains(QStringLiteral("not saved"))) << qPrintable(told);
    EXPECT_TRUE(told.contains(c.cause)) << qPrintable(told);
    // The message must give the real cause, even if the step that failed was making the lock file.
    EXPECT_FALSE(told.contains(QStringLiteral("locked"))) << qPrintable(told);
    EXPECT_EQ(testsupport::readFile(path), old);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".lock")));
    QDir folder(dir);
    // Hidden files are listed as well, so a temporary file left behind by a failed write would
    // show up under any name.
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Corvanta.reg")});
  }
}

TEST(FileSettingsStore, AnEarlierDamagedCopyIsNotOverwritten) {
  const QString path = freshSettingsPath();
  // A copy from earlier damage already has the usual name. The content "second" has no header, so
  // the store must set it aside too, but somewhere else.
  ASSERT_TRUE(testsupport::writeFile(path + QStringLiteral(".damaged"), "first"));
  ASSERT_TRUE(testsupport::writeFile(path, "second"));
  auto store = makeFileSettingsStore(path);
  store->createKey(QStringLiteral("K"));
  EXPECT_EQ(testsupport::readFile(path + QStringLiteral(".damaged")), QByteArray("first"));
  QDir dir(QFileInfo(path).absolutePath());
  bool secondKept = false;
  // The test does not fix the new name. Any file that begins with the usual one will do, as long
  // as it holds the second content.
  for (const QString& name : dir.entryList({QStringLiteral("Corvanta.reg.damaged*")}))
    secondKept |= testsupport::readFile(dir.filePath(name)) == "second";
  EXPECT_TRUE(secondKept);
}

TEST(FileSettingsStore, EmptyOrMissingFileIsAnEmptyStoreWithoutError) {
  const QString path = freshSettingsPath();
  // This store is asked while there is no file at all. The second one finds a file of zero bytes,
  // which is not damage, although a header is missing there too.
  auto missing = makeFileSettingsStore(path);
  EXPECT_FALSE(missing->keyExists(QStringLiteral("K")));
  ASSERT_TRUE(testsupport::writeFile(path, QByteArray()));
  auto empty = makeFileSettingsStore(path);
  EXPECT_FALSE(empty->keyExists(QStringLiteral("K")));
  EXPECT_EQ(missing->lastError(), QString());
  EXPECT_EQ(empty->lastError(), QString());
}

TEST(FileSettingsStore, CreatesTheSettingsFolder) {
  // Does not use freshSettingsPath(), as that would make the folder. Here two levels are missing
  // and the store has to create both.
  const QString path = testsupport::tempRoot() + QStringLiteral("/nested-") +
                       QUuid::createUuid().toString(QUuid::WithoutBraces) +
                       QStringLiteral("/Corvanta Software/Corvanta.reg");
  auto store = makeFileSettingsStore(path);
  store->createKey(QStringLiteral("K"));
  EXPECT_TRUE(QFileInfo::exists(path));
}

// ---------------------------------------------------------------------------
// Global store.

TEST(SettingsStoreGlobal, UsesTheFileNamedByTheEnvironmentAndCanBeReplaced) {
  const QString envPath = qEnvironmentVariable("CORVANTA_SETTINGS");
  // ASSERT leaves the test here, before the writes to the global store below.
  ASSERT_FALSE(envPath.isEmpty());  // tests must never reach the user's settings
  EXPECT_EQ(SettingsStore::defaultFilePath(), envPath);

  SettingsStore::global().setValue(QStringLiteral("GlobalTest"), QStringLiteral("v"), integer(3));
  // Read through a store of its own, which shows that the global store writes to that file and
  // does so without being closed first.
  EXPECT_TRUE(makeFileSettingsStore(envPath)->value(QStringLiteral("GlobalTest"), QStringLiteral("v")));

  // Made outside the block, so it outlives the scope that lends it out as the global store and can
  // still be examined afterwards.
  auto memory = makeMemorySettingsStore();
  {
    ScopedSettingsStore scope(memory.get());
    EXPECT_EQ(&SettingsStore::global(), memory.get());
    // Made without a store, so it works on the global one, which is the memory store at this
    // point.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Mem"), true));
    EXPECT_TRUE(reg.WriteInteger(QStringLiteral("x"), 1));
  }
  EXPECT_TRUE(memory->keyExists(QStringLiteral("Mem")));
  // The end of the block brought the file store back, and the key went to the memory store alone.
  EXPECT_FALSE(SettingsStore::global().keyExists(QStringLiteral("Mem")));
  EXPECT_TRUE(SettingsStore::global().keyExists(QStringLiteral("GlobalTest")));
  // The file named by the environment is not this test's own, so the test takes its key out again.
  SettingsStore::global().deleteKey(QStringLiteral("GlobalTest"));
}

// ---------------------------------------------------------------------------
// TRegistry.

class TRegistryTest : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture for each test, so each starts empty. The TRegistry objects get
  // a plain pointer to it, and as locals of the test body they are gone before the store is.
  std::unique_ptr<SettingsStore> store = makeMemorySettingsStore();
};

TEST_F(TRegistryTest, OpensAbsoluteAndRelativeKeys) {
  TRegistry reg(store.get());
  // The second argument says whether a missing key may be created. With false the call fails and
  // no key is left open.
  EXPECT_FALSE(reg.OpenKey(QStringLiteral("\\Software\\X"), false));
  EXPECT_FALSE(reg.IsOpen());
  EXPECT_EQ(reg.CurrentPath(), QString());
  ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\X"), true));
  // CurrentPath() gives the path with a leading backslash, while the store is asked without one
  // just below.
  EXPECT_EQ(reg.CurrentPath(), QStringLiteral("\\Software\\X"));
  ASSERT_TRUE(reg.OpenKey(QStringLiteral("Desktop"), true));  // relative to the open key
  EXPECT_EQ(reg.CurrentPath(), QStringLiteral("\\Software\\X\\Desktop"));
  EXPECT_TRUE(store->keyExists(QStringLiteral("Software\\X\\Desktop")));
  EXPECT_FALSE(reg.OpenKeyReadOnly(QStringLiteral("Missing")));
  EXPECT_EQ(reg.CurrentPath(), QStringLiteral("\\Software\\X\\Desktop"));  // a failed open keeps the key
  // A leading backslash starts from the root, so this finds the parent even though a key below it
  // is open.
  EXPECT_TRUE(reg.KeyExists(QStringLiteral("\\software\\x")));
  reg.CloseKey();
  EXPECT_FALSE(reg.IsOpen());
}

TEST_F(TRegistryTest, ReadOnlyOrClosedKeyRefusesWrites) {
  store->setValue(QStringLiteral("K"), QStringLiteral("bin"), binary("abc"));
  store->createKey(QStringLiteral("K\\Sub"));
  const char bytes[2] = {1, 2};
  TRegistry reg(store.get());
  // Used for a closed and for a read-only key, since both must refuse the same four calls.
  auto tryWrites = [&](TRegistry& r) {
    EXPECT_FALSE(r.WriteBinaryData(QStringLiteral("bin"), bytes, 2));
    EXPECT_FALSE(r.WriteString(QStringLiteral("s"), QStringLiteral("x")));
    EXPECT_FALSE(r.WriteInteger(QStringLiteral("i"), 1));
    EXPECT_FALSE(r.DeleteValue(QStringLiteral("bin")));
  };
  {
    SCOPED_TRACE("closed");
    tryWrites(reg);
  }
  ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("\\K")));
  EXPECT_TRUE(reg.ReadOnly());
  {
    SCOPED_TRACE("read-only");
    tryWrites(reg);
    EXPECT_FALSE(reg.DeleteKey(QStringLiteral("Sub")));
  }
  // Beyond the false results, the store itself must be untouched: the old bytes, no new names, and
  // the sub key still there.
  EXPECT_EQ(store->value(QStringLiteral("K"), QStringLiteral("bin"))->data, QByteArray("abc"));
  EXPECT_EQ(store->valueNames(QStringLiteral("K")), QStringList{QStringLiteral("bin")});
  EXPECT_TRUE(store->keyExists(QStringLiteral("K\\Sub")));

  // The false here means "do not create", not "read only". Write access comes from using OpenKey
  // instead of OpenKeyReadOnly.
  ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\K"), false));  // writable again
  EXPECT_FALSE(reg.ReadOnly());
  EXPECT_TRUE(reg.WriteInteger(QStringLiteral("i"), 1));
  EXPECT_TRUE(reg.DeleteKey(QStringLiteral("Sub")));
  EXPECT_FALSE(store->keyExists(QStringLiteral("K\\Sub")));
}

TEST_F(TRegistryTest, ReadBinaryDataCopiesAtMostTheBufferSize) {
  store->setValue(QStringLiteral("K"), QStringLiteral("Short"), binary("\x11\x22\x33"));
  store->setValue(QStringLiteral("K"), QStringLiteral("Text"), text(QStringLiteral("abc")));
  TRegistry reg(store.get());
  ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("\\K")));

  unsigned char buf[6];
  // The filler differs from every byte of the stored value, so a byte that still holds it was not
  // written to.
  std::memset(buf, 0xEE, sizeof buf);
  EXPECT_EQ(reg.ReadBinaryData(QStringLiteral("short"), buf, 2), 2);  // longer value: cut
  EXPECT_EQ(buf[0], 0x11);
  EXPECT_EQ(buf[1], 0x22);
  EXPECT_EQ(buf[2], 0xEE);
  std::memset(buf, 0xEE, sizeof buf);
  EXPECT_EQ(reg.ReadBinaryData(QStringLiteral("Short"), buf, 6), 3);  // shorter value: the tail stays
  EXPECT_EQ(buf[2], 0x33);
  EXPECT_EQ(buf[3], 0xEE);
  // The answer is -1 for a missing value, a value of another type or a null buffer. That keeps
  // these cases apart from a count of bytes copied.
  EXPECT_EQ(reg.ReadBinaryData(QStringLiteral("Missing"), buf, 6), -1);
  EXPECT_EQ(reg.ReadBinaryData(QStringLiteral("Text"), buf, 6), -1);
  EXPECT_EQ(reg.ReadBinaryData(QStringLiteral("Short"), nullptr, 6), -1);
  EXPECT_EQ(reg.GetDataSize(QStringLiteral("Short")), 3);
  EXPECT_EQ(reg.GetDataSize(QStringLiteral("Missing")), -1);
  EXPECT_EQ(reg.GetDataType(QStringLiteral("Text")), RegValueType::String);
  EXPECT_EQ(reg.ReadString(QStringLiteral("Short")), QString());  // wrong type reads as missing
  EXPECT_FALSE(reg.ReadInteger(QStringLiteral("Text")));
}

TEST(TRegistryFile, WriteReportsFailureWhenTheFileCannotBeWritten) {
  // The settings "file" is a folder: nothing can be stored there.
  const QString path = freshSettingsPath();
  // A folder at the file's own path blocks the write even where permissions would not.
  ASSERT_TRUE(QDir().mkpath(path));
  auto store = makeFileSettingsStore(path);
  TRegistry reg(store.get());
  // The path is new, so opening with true has to create the key, and that is the write that fails.
  // The false lets the caller know that the key was not stored.
  EXPECT_FALSE(reg.OpenKey(QStringLiteral("\\K"), true));
  EXPECT_NE(store->lastError(), QString());
}

}  // namespace
