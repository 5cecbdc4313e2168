/*
 * Drives the main window's history view with record frames and checks what it keeps, shows and
 * writes. A download starts when History is opened; each record frame is filed under its record
 * number and counted, and only the end frame lists the page, fills the report and enables Delete,
 * Save and Print. The fake dialogs stand in for the user: each test sets the file, filter, replace
 * answer or PDF to print before calling a window action, then reads back the errors, notices and
 * questions the window raised. Save, Export and Print work from the last download that reached its
 * end, not from one still under way.
 */
#include "records/record_book.h"
#include "records/record_text.h"
#include "records/report_file.h"

#include "common/display_text.h"
#include "common/fake_dialogs.h"
#include "common/frames.h"
#include "common/printers.h"
#include "common/small_disk.h"
#include "common/window_fixture.h"

#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

using Button = MainWindow::Button;

class RecordWindow : public DialogWindowTest {
protected:
    // Opening History first starts a fresh download, so records from an earlier download never mix
    // in. The frames and the end marker then go out as one delivery; endFlags sets the flags of
    // that end frame.
    void download(const QList<std::array<int, 3>>& stored, int endFlags = 0) {
        window->showHistory();
        QByteArray stream;
        for (const auto& [recordNo, value, flags] : stored)
            stream += recordFrame(recordNo, value, flags);
        deliver(stream + endOfRecords(endFlags));
    }

    // True only when Delete, Save and Print are all enabled, which the tests take as the sign that
    // a download has ended.
    bool recordButtonsEnabled() const {
        return window->button(Button::Delete)->isEnabled() &&
               window->button(Button::Save)->isEnabled() &&
               window->button(Button::Print)->isEnabled();
    }

    // Next and Back, beneath the page of records.
    void click(Button pager) { window->button(pager)->click(); }

    // Returns a reference, so each call sees the slots as they are now, including changes made
    // after an earlier call.
    const RecordSlots& slots() { return records().slots(); }
};

// The first download completes, then History is opened again. The slots empty, the page returns to
// slot 1 and shows only its header.
TEST_F(RecordWindow, HistoryStartsAFreshDownload) {
    download({{1, 100, 0x22}});
    window->showHistory();
    EXPECT_EQ(window->view(), MainWindow::View::History);
    EXPECT_EQ(slots(), RecordSlots{});
    EXPECT_EQ(records().pageStart(), 1);
    EXPECT_EQ(window->pageText(), kPageHeaderLine.toString());
    // History leaves the buttons as the last download left them.
    EXPECT_TRUE(recordButtonsEnabled());
}

TEST_F(RecordWindow, RecordsAreFiledAndCountedUntilTheEndMarker) {
    window->showHistory();
    // Numbers 1, 18 and 200 land in the slots of the same index; 200 is the highest slot taken.
    deliver(recordFrame(1, 1234, 0x62) + recordFrame(18, 5, 0x19) + recordFrame(200, 32767, 0x10));
    EXPECT_EQ(slots().readings[1].digits(), 1234);
    EXPECT_EQ(slots().readings[18].unit(), ReadingUnit::Amperes);
    EXPECT_TRUE(slots().readings[18].isNegative());
    EXPECT_EQ(slots().readings[200].digits(), 32767);
    EXPECT_EQ(window->recordStatusText(), "Read....");
    EXPECT_EQ(window->recordCountText(), "Read:3Number");
    // Records are not listed before the end of the stream.
    EXPECT_EQ(window->pageText(), kPageHeaderLine.toString());
    // The buttons stay off until the end marker arrives.
    EXPECT_FALSE(recordButtonsEnabled());

    // The end marker clears both status texts and brings the page, the report and the buttons up
    // together.
    deliver(endOfRecords());
    EXPECT_TRUE(window->recordStatusText().isEmpty());
    EXPECT_TRUE(window->recordCountText().isEmpty());
    EXPECT_TRUE(recordButtonsEnabled());
    EXPECT_EQ(window->pageText(), pageText(slots(), 1));
    EXPECT_EQ(records().reportText(), reportText(slots()));
    // NO.01 and NO.18 share a line because a page shows two columns of 17 slots, so slot 1 sits
    // beside slot 1 + 17 = 18.
    EXPECT_TRUE(
        window->pageText().contains("NO.01    DC  12.34mA          NO.18      AC -0.5A\r\n"));
}

TEST_F(RecordWindow, RecordsThatDoNotFitAreDroppedWhole) {
    struct Case {
        const char* name;
        QByteArray frame;
    };
    // Each frame is well formed but cannot be filed: a number past the last slot, or a number or
    // value outside what a record may hold.
    const Case cases[] = {
        {"record number 201", recordFrame(201, 5, 0x22)},
        {"record number with byte 6 >= 128", recordFrame(0x8001, 5, 0x22)},
        {"value with byte 3 >= 128", recordFrame(3, 0x8000, 0x22)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->showHistory();
        deliver(recordFrame(2, 7, 0x21));
        // A good record filed before the bad frame gives a state to compare against.
        const RecordSlots before = slots();

        // The bad frame and a good one arrive in the same delivery, which checks that the reader
        // moves past the bad frame to the one behind it.
        deliver(c.frame + recordFrame(4, 9, 0x21));
        // The bad record left nothing behind, and the frame behind it was not stranded.
        EXPECT_EQ(window->recordCountText(), "Read:2Number");
        EXPECT_EQ(slots().readings[4].digits(), 9);
        // The only change allowed since the snapshot is slot 4; the bad frame touched no slot at
        // all.
        RecordSlots expected = before;
        expected.readings[4] = slots().readings[4];
        EXPECT_EQ(slots(), expected);
    }
}

TEST_F(RecordWindow, ADroppedRecordLeavesItsCounters) {
    window->showHistory();
    // A download whose only frame is dropped never shows its counters, since nothing was filed.
    deliver(recordFrame(201, 5, 0x22));
    EXPECT_EQ(window->recordStatusText(), "");
    EXPECT_EQ(window->recordCountText(), "");
    EXPECT_EQ(slots(), RecordSlots{});
}

// The records a download dropped are counted, and told once the download has ended.
TEST_F(RecordWindow, ADownloadThatDroppedRecordsSaysHowMany) {
    struct Case {
        QList<std::array<int, 3>> stored;
        QStringList notices;
    };
    // Worked cases: 200 fits, so no notice. 201 alone gives the singular wording. 201, 300 and
    // 0x8001 give three drops and the plural wording, while records 1 and 2 are kept.
    const Case cases[] = {
        {{{1, 10, 0x22}, {200, 20, 0x22}}, {}},
        {{{1, 10, 0x22}, {201, 20, 0x22}},
         {"History: The meter sent 1 record that the 201 slots cannot take; it was dropped."}},
        {{{1, 10, 0x22}, {201, 20, 0x22}, {2, 30, 0x22}, {300, 40, 0x22}, {0x8001, 5, 0x22}},
         {"History: The meter sent 3 records that the 201 slots cannot take; they were "
          "dropped."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notices.join(' ').toStdString());
        // Notices from the previous case are cleared so that each case sees only its own.
        dialogs->notices.clear();
        window->showHistory();
        QByteArray stream;
        for (const auto& [recordNo, value, flags] : c.stored)
            stream += recordFrame(recordNo, value, flags);
        deliver(stream);
        // No notice may appear while the download is still running.
        EXPECT_TRUE(dialogs->notices.isEmpty());
        deliver(endOfRecords());
        EXPECT_EQ(dialogs->notices, c.notices);
        EXPECT_TRUE(recordButtonsEnabled());
    }
}

TEST_F(RecordWindow, RepeatedNumbersOverwriteAndCountTwice) {
    window->showHistory();
    // Both frames name slot 5: the second value replaces the first, yet the counter counts frames
    // received, so it reads 2.
    deliver(recordFrame(5, 100, 0x22) + recordFrame(5, 200, 0x12));
    EXPECT_EQ(slots().readings[5], Reading::fromMeter(200, 0x12, {}));
    EXPECT_EQ(window->recordCountText(), "Read:2Number");
}

TEST_F(RecordWindow, AnyFlagsOutsideTheRecordMaskEndTheStream) {
    // Each of these end-frame flags ends the download, which the enabled buttons show.
    for (int flags : {0x00, 0x08, 0x40, 0x48, 0x80}) {
        SCOPED_TRACE(flags);
        download({{1, 10, 0x22}}, flags);
        EXPECT_TRUE(recordButtonsEnabled());
        EXPECT_FALSE(slots().record(0).holdsRecord()); // the end marker is not stored
    }
    // Bit 2 alone makes a record, not an end.
    window->showHistory();
    deliver(recordFrame(0, 10, 0x04));
    EXPECT_EQ(window->recordCountText(), "Read:1Number");
}

TEST_F(RecordWindow, NextAndBackPageThroughTheSlots) {
    QList<std::array<int, 3>> stored;
    for (int n = 1; n <= 200; ++n)
        stored.append({n, n, 0x20});
    // Each of the 200 records holds its own number as its value, so every slot is filled.
    download(stored);
    struct Step {
        Button click;
        int pageStart;
    };
    const Button next = Button::Next;
    const Button back = Button::Back;
    // Pages start 34 slots apart (1, 35, 69, 103, 137, 171). Back on the first page stays at 1,
    // and Next at 171 stays there because 171 + 34 = 205 lies past slot 200.
    const Step steps[] = {
        {back, 1},   {next, 35},  {back, 1},   {next, 35},  {next, 69},
        {next, 103}, {next, 137}, {next, 171}, {next, 171}, {back, 137},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message()
                     << (step.click == next ? "Next" : "Back") << " to " << step.pageStart);
        click(step.click);
        EXPECT_EQ(records().pageStart(), step.pageStart);
        EXPECT_EQ(window->pageText(), pageText(slots(), step.pageStart));
    }
    // The last page lists 171..187 beside 188..200, and nothing past the last slot.
    click(Button::Next);
    EXPECT_TRUE(window->pageText().contains("NO.171"));
    EXPECT_TRUE(window->pageText().contains("NO.200"));
    EXPECT_FALSE(window->pageText().contains("NO.201"));
}

TEST_F(RecordWindow, DeleteEmptiesTheListAndTheReport) {
    download({{1, 10, 0x22}, {2, 20, 0x22}});
    // Delete empties both the slots being shown and the downloaded records that Save and Export
    // use.
    window->deleteRecords();
    EXPECT_EQ(slots(), RecordSlots{});
    EXPECT_EQ(records().downloadedRecords(), RecordSlots{});
    EXPECT_EQ(window->pageText(), kPageHeaderLine.toString());
    EXPECT_EQ(records().reportText(), kReportHeaderLine.toString());
    // With nothing stored, Next leaves the page at its header.
    click(Button::Next);
    EXPECT_EQ(window->pageText(), kPageHeaderLine.toString());
    // Delete leaves the record buttons enabled.
    EXPECT_TRUE(recordButtonsEnabled());
}

TEST_F(RecordWindow, ADownloadWithoutRecordsLeavesNoEarlierReport) {
    download({{1, 10, 0x22}});
    // An empty download that reaches its end replaces the earlier report with a header-only one.
    download({});
    EXPECT_EQ(records().reportText(), kReportHeaderLine.toString());
}

class SaveAndPrint : public RecordWindow {
protected:
    void SetUp() override {
        // The base fixture runs first so the window exists before the download below uses it.
        RecordWindow::SetUp();
        ASSERT_TRUE(dir.isValid());
        // Every test in this fixture starts from these three completed records.
        download({{1, 1234, 0x62}, {2, 5, 0x19}, {3, 0, 0x22}});
    }

    static QByteArray contents(const QString& path) {
        QFile file(path);
        // A file that cannot be opened reads as empty, which differs from every non-empty
        // expectation below.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};

TEST_F(SaveAndPrint, SaveWritesTheReportInCodePage936) {
    const QString path = dir.filePath("report.txt");
    dialogs->fileToChoose = path;
    window->saveRecords();
    // The filters are offered in this order, and Text is the one selected when the dialog opens.
    EXPECT_EQ(dialogs->offeredFilters,
              (QStringList{"All Files (*.*)", "Text (*.txt)", "CSV (*.csv)"}));
    EXPECT_EQ(dialogs->selectedFilter, "Text (*.txt)");
    EXPECT_TRUE(dialogs->errors.isEmpty());

    // Of the three records, 01 and 03 share the first row and 02 stands alone on the second, and
    // the text ends with an empty line.
    const QByteArray expected = QByteArray(23, ' ') + QByteArray::fromHex("b5e7c1f7d6b5") +
                                "\r\n"
                                "NO.:01    DC  12.34mA                  NO.:03        AC  0mA\r\n"
                                "NO.:02      AC -0.5A                  \r\n"
                                "\r\n";
    EXPECT_EQ(contents(path), expected);
}

TEST_F(SaveAndPrint, SaveToACsvNameWritesTheRecordsAsCsv) {
    // The upper-case name also writes CSV, so the suffix is matched without regard to case.
    for (const char* name : {"records.csv", "RECORDS.CSV"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QLatin1String(name));
        dialogs->fileToChoose = path;
        window->saveRecords();
        EXPECT_TRUE(dialogs->errors.isEmpty());
        // The amperes column is the reading scaled to amperes: 12.34 mA becomes 0.01234 and -0.5 A
        // stays -0.5.
        EXPECT_EQ(contents(path), QByteArray("record,reading,unit,mode,amperes\r\n"
                                             "1,12.34,mA,DC,0.01234\r\n"
                                             "2,-0.5,A,AC,-0.5\r\n"
                                             "3,0,mA,AC,0\r\n"));
    }
}

TEST_F(SaveAndPrint, SaveOffersThePreviousNameAndReplacesTheFile) {
    const QString path = dir.filePath("report.txt");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // The 5000 bytes are far longer than the new report, so any that survived would show as a tail
    // after it.
    old.write(QByteArray(5000, 'x'));
    old.close();

    dialogs->fileToChoose = path;
    window->saveRecords();
    window->deleteRecords();
    window->saveRecords();
    // The first Save suggests no name; the second suggests the path chosen last.
    EXPECT_EQ(dialogs->suggestedNames, (QStringList{"", path}));
    // After Delete the file holds only the header and an empty line, with none of the earlier 5000
    // bytes left.
    EXPECT_EQ(contents(path),
              QByteArray(23, ' ') + QByteArray::fromHex("b5e7c1f7d6b5") + "\r\n\r\n");
}

// Whatever name is typed and whichever file type is chosen, an existing file is replaced
// only when the user has been asked about the very name it is written under.
TEST_F(SaveAndPrint, AnExistingFileIsReplacedOnlyWhenTheUserSaidSoForTheNameWritten) {
    enum class Action { Save, ExportCsv, SaveImage };
    struct Case {
        const char* name;
        Action action;
        const char* typed;
        const char* filter; // as chosen in the dialog; empty keeps the one offered
        const char* written;
        bool existed;
        bool replace; // the answer, when asked
    };
    // Worked cases: "records" saved under Text becomes records.txt and under CSV becomes
    // records.csv. "notes.log" keeps its own suffix, and All Files adds none. Export always adds
    // .csv and the curve image .png.
    const Case cases[] = {
        {"Save: no suffix takes .txt and asks", Action::Save, "records", "Text (*.txt)",
         "records.txt", true, false},
        {"Save: no suffix, replace allowed", Action::Save, "records", "Text (*.txt)", "records.txt",
         true, true},
        {"Save: no suffix takes .csv", Action::Save, "records", "CSV (*.csv)", "records.csv", true,
         false},
        {"Save: a new name asks nothing", Action::Save, "fresh", "CSV (*.csv)", "fresh.csv", false,
         false},
        {"Save: a suffix of its own stays", Action::Save, "notes.log", "Text (*.txt)", "notes.log",
         true, false},
        {"Save: all files adds no suffix", Action::Save, "plain", "All Files (*.*)", "plain", true,
         false},
        {"Export CSV: no suffix takes .csv", Action::ExportCsv, "export", "", "export.csv", true,
         false},
        {"Save image: no suffix takes .png", Action::SaveImage, "curve", "", "curve.png", true,
         false},
        {"Save image: replace allowed", Action::SaveImage, "curve2", "", "curve2.png", true, true},
    };
    const QByteArray oldBytes = "left alone\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString written = dir.filePath(QLatin1String(c.written));
        if (c.existed) {
            QFile old(written);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            ASSERT_EQ(old.write(oldBytes), oldBytes.size());
        }
        // The typed name has no suffix in most cases; the window adds one according to the filter.
        dialogs->fileToChoose = dir.filePath(QLatin1String(c.typed));
        // An empty filter leaves the filter the dialog offers.
        dialogs->filterToChoose = QLatin1String(c.filter);
        dialogs->replaceAnswer = c.replace;
        dialogs->replaceQuestions.clear();
        switch (c.action) {
        case Action::Save:
            window->saveRecords();
            break;
        case Action::ExportCsv:
            window->exportRecordsCsv();
            break;
        case Action::SaveImage:
            window->saveCurveImage();
            break;
        }
        // The question is asked exactly once, about the name written to and not the name typed,
        // and only when that file already existed.
        EXPECT_EQ(dialogs->replaceQuestions, c.existed ? QStringList{written} : QStringList{});
        // The file is new content when it did not exist or the user allowed replacing it;
        // otherwise it must still hold the old bytes.
        const bool replaced = !c.existed || c.replace;
        EXPECT_EQ(contents(written) != oldBytes, replaced);
        // Nothing may be created under the typed name when it differs from the name written.
        EXPECT_FALSE(QFile::exists(dialogs->fileToChoose) && dialogs->fileToChoose != written);
        EXPECT_TRUE(dialogs->errors.isEmpty()) << dialogs->errors.join('\n').toStdString();
    }
}

// While a newer download is under way, Save and Export write the records of the last one
// that reached its end, as text and as CSV alike.
TEST_F(SaveAndPrint, DuringASecondDownloadSaveAndExportWriteTheLastCompleteRecords) {
    // The CSV of the three records from the fixture's download.
    const QByteArray csvBefore = "record,reading,unit,mode,amperes\r\n"
                                 "1,12.34,mA,DC,0.01234\r\n"
                                 "2,-0.5,A,AC,-0.5\r\n"
                                 "3,0,mA,AC,0\r\n";
    const QString reportBefore = records().reportText();
    window->showHistory();
    // A second download has begun but has no end frame yet. Save stays enabled from the completed
    // download.
    deliver(recordFrame(7, 777, 0x22) + recordFrame(8, 888, 0x22));
    ASSERT_TRUE(window->button(Button::Save)->isEnabled());

    dialogs->fileToChoose = dir.filePath("saved.csv");
    window->saveRecords();
    dialogs->fileToChoose = dir.filePath("exported.csv");
    window->exportRecordsCsv();
    dialogs->fileToChoose = dir.filePath("saved.txt");
    window->saveRecords();
    EXPECT_EQ(contents(dir.filePath("saved.csv")), csvBefore);
    EXPECT_EQ(contents(dir.filePath("exported.csv")), csvBefore);
    // The text save matches, byte for byte, the encoded report of the earlier download.
    EXPECT_EQ(contents(dir.filePath("saved.txt")), *reportFileBytes(reportBefore));

    // Once the new download ends, both write its records; Delete empties both.
    deliver(endOfRecords());
    // fileToChoose still names saved.txt here, so this rewrites that file with the new records.
    window->saveRecords();
    EXPECT_TRUE(contents(dir.filePath("saved.txt")).contains("NO.:07")) << "report";
    dialogs->fileToChoose = dir.filePath("saved.csv");
    window->saveRecords();
    EXPECT_EQ(contents(dir.filePath("saved.csv")), "record,reading,unit,mode,amperes\r\n"
                                                   "7,7.77,mA,AC,0.00777\r\n"
                                                   "8,8.88,mA,AC,0.00888\r\n");
    // Delete, then Export into saved.csv, which fileToChoose still names: only the header line
    // remains.
    window->deleteRecords();
    window->exportRecordsCsv();
    EXPECT_EQ(contents(dir.filePath("saved.csv")), "record,reading,unit,mode,amperes\r\n");
}

TEST_F(SaveAndPrint, CancellingSaveWritesNothing) {
    dialogs->fileToChoose = dir.filePath("first.txt");
    window->saveRecords();
    // An empty chosen name stands for a cancelled dialog.
    dialogs->fileToChoose.clear();
    window->saveRecords();
    // Only the file from the first save exists, and no error was shown.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"first.txt"});
    EXPECT_TRUE(dialogs->errors.isEmpty());
}

TEST_F(SaveAndPrint, AFailedSaveSaysSoAndLeavesTheOldFileWhole) {
    // The folder does not exist, so the file cannot be created. The error must name the path in
    // the platform's native form.
    const QString path = dir.filePath("missing-folder/report.txt");
    dialogs->fileToChoose = path;
    window->saveRecords();
    ASSERT_EQ(dialogs->errors.size(), 1);
    EXPECT_TRUE(dialogs->errors[0].contains(QDir::toNativeSeparators(path)));

    // A folder where the file should be: the save fails and the folder stays.
    const QString folder = dir.filePath("folder.txt");
    // A folder carrying the file's name: the save must fail without removing or replacing it.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.txt"));
    dialogs->fileToChoose = folder;
    window->saveRecords();
    EXPECT_EQ(dialogs->errors.size(), 2);
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

// Save to a disk with no space left: one message that names the file and the reason, and
// the earlier file as it was.
TEST_F(SaveAndPrint, SaveToAFullDiskSaysWhyAndKeepsTheEarlierFile) {
    // Mounting the small disk needs root, so without it the test is skipped rather than failed.
    if (!SmallDisk::runningAsRoot())
        GTEST_SKIP() << "mounting the small tmpfs for the full-disk check needs root; run this "
                        "test as root to check saving on a full disk";
    SmallDisk disk;
    // The disk is 64 KiB, enough for the earlier report.
    const QString error = disk.mount(64 * 1024);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QString path = disk.filePath("report.txt");
    const QByteArray oldBytes = "an earlier report\r\n\r\n";
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        ASSERT_EQ(old.write(oldBytes), oldBytes.size());
    }
    // The disk is then filled until no space is free, so the save must fail while writing.
    ASSERT_TRUE(disk.leaveFree(0).isEmpty());

    dialogs->fileToChoose = path;
    window->button(Button::Save)->click();

    ASSERT_EQ(dialogs->errors.size(), 1);
    EXPECT_TRUE(dialogs->errors[0].contains(QDir::toNativeSeparators(path)))
        << dialogs->errors[0].toStdString();
    EXPECT_TRUE(dialogs->errors[0].contains("No space left on device"))
        << dialogs->errors[0].toStdString();
    // The earlier file is unchanged.
    EXPECT_EQ(contents(path), oldBytes);
    // Only the filler and the earlier report remain, so the failed save left no partial file
    // behind.
    EXPECT_EQ(disk.entries(), (QStringList{"filler", "report.txt"}));
}

// Runs pdftotext with -layout so columns stay side by side, writing to standard output. If it does
// not finish within 60 seconds the text is empty and every content check on it fails.
QString pdfText(const QString& pdf) {
    QProcess process;
    process.start("pdftotext", {"-layout", pdf, "-"});
    if (!process.waitForFinished(60000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST_F(SaveAndPrint, PrintPutsTheReportOnAPage) {
    const QString pdf = dir.filePath("report.pdf");
    // Setting a PDF path makes the fake printer dialog accept and print into that file; left
    // unset, the dialog counts as cancelled.
    dialogs->pdfToPrint = pdf;
    window->printRecords();
    EXPECT_EQ(dialogs->printerDialogs, 1);
    EXPECT_TRUE(dialogs->errors.isEmpty());
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains("电流值"));
    // The printed order 01, 03, 02 matches the two-column rows of the text report.
    const qsizetype first = text.indexOf("NO.:01");
    EXPECT_GE(first, 0);
    EXPECT_LT(first, text.indexOf("NO.:03"));
    EXPECT_LT(text.indexOf("NO.:03"), text.indexOf("NO.:02"));
    EXPECT_TRUE(text.contains("12.34mA"));
    EXPECT_TRUE(text.contains("-0.5A"));
}

TEST_F(SaveAndPrint, CancellingThePrinterDialogPrintsNothing) {
    // No PDF path was set, so the dialog is cancelled: it is opened once, and nothing is written
    // to the folder.
    window->printRecords();
    EXPECT_EQ(dialogs->printerDialogs, 1);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    EXPECT_TRUE(dialogs->errors.isEmpty());
}

// What the window shows of replies as the link acts on them: the link's state, a reading on
// the display, short replies that change nothing, the record count and the record buttons.
class RepliesShown : public DialogWindowTest {};

TEST_F(RepliesShown, TheWindowShowsEachReplyAsTheLinkTellsIt) {
    // A reply with an unknown code does not bring the link up.
    deliver(replyFrame(0xF2, 1, 2, 3, 4, 5)); // an unknown code
    EXPECT_EQ(window->linkStateText(), "No");
    deliver(linkAnswer(0x5A));
    EXPECT_EQ(window->linkStateText(), "Yes");

    // 4660 DC with no unit: the unit stays, position 0 shows 4 and position 3 shows 0.
    deliver(readingFrame(0x1234, 0x40));
    EXPECT_EQ(displayText(window->display()), " 4660 mA DC");

    // Short replies during a download change nothing that is shown.
    window->showHistory();
    // A reading shown just before the short replies gives the display text they must leave alone.
    deliver(readingFrame(1234, 0x22));
    const QString shown = displayText(window->display());
    for (const char* shortReply :
         {"aaf300070d", "aaf30107210d", "aaf101002a0d", "aaf103002a19000d", "aaf101000d0d"}) {
        SCOPED_TRACE(shortReply);
        deliver(QByteArray::fromHex(shortReply));
        EXPECT_EQ(displayText(window->display()), shown);
        // Save stays off, so none of these replies ended the download.
        EXPECT_FALSE(window->button(MainWindow::Button::Save)->isEnabled());
    }

    // A run of records is counted as it comes; the end marker, just long enough, ends it.
    deliver(recordFrame(1, 10, 0x22) + recordFrame(2, 20, 0x51));
    EXPECT_EQ(window->recordCountText(), "Read:2Number");
    EXPECT_FALSE(window->button(MainWindow::Button::Save)->isEnabled());
    // This end frame completes the download and enables Save.
    deliver(QByteArray::fromHex("aaf1020000400d"));
    EXPECT_TRUE(window->button(MainWindow::Button::Save)->isEnabled());
    // A reading just long enough.
    deliver(QByteArray::fromHex("aaf30204d2620d"));
    EXPECT_EQ(displayText(window->display()), " 12.34 mA DC");
}

} // namespace
