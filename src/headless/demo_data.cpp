/*
 * Fills a database with invented application sessions that resemble real desk use and repeat
 * exactly for the same seed and options on an equally prepared database. A DemoWriter first gives
 * each application a weight, then goes through the days from oldest to newest inside one
 * transaction. Each day becomes a few blocks of working time, and each block a run of drawn
 * applications, gaps and lengths that are scaled to fit before they are written. The end of the
 * last session, the last application and the recently used ones carry over from block to block, so
 * blocks must be filled in time order. Reaching the cut-off time ends the run early but still
 * commits it.
 */
#include "headless/demo_data.hpp"

#include <algorithm>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>

#include "core/storage/applications.hpp"
#include "core/text.hpp"
#include "core/tracker/categories.hpp"
#include "core/tracker/probe.hpp"

namespace hourloom {

namespace {

// An entry's position in kCatalogue is its popularity rank, from which DemoWriter derives the
// weight, so moving an entry changes the rows that a given seed produces.
struct CatalogueEntry {
  std::string_view path;  // empty for the protected pseudo-application
  std::string_view name;
};

// Roughly by popularity: the first entries take most of the time, as on a real desk.
constexpr CatalogueEntry kCatalogue[] = {
    {R"(C:\Users\alex\AppData\Local\Programs\Microsoft VS Code\Code.exe)", "Visual Studio Code"},
    {R"(C:\Program Files\Google\Chrome\Application\chrome.exe)", "Google Chrome"},
    {R"(C:\Users\alex\AppData\Local\slack\app-4.41.105\slack.exe)", "Slack"},
    {R"(C:\Program Files\WindowsApps\MSTeams_24243.1309.3132.617_x64__8wekyb3d8bbwe\ms-teams.exe)", "Microsoft Teams"},
    {R"(C:\Program Files\Microsoft Office\root\Office16\OUTLOOK.EXE)", "Microsoft Outlook"},
    {R"(C:\Windows\explorer.exe)", "Windows Explorer"},
    {R"(C:\Program Files\WindowsApps\Microsoft.WindowsTerminal_1.21.2361.0_x64__8wekyb3d8bbwe\WindowsTerminal.exe)",
     "Windows Terminal"},
    {R"(C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe)", "Microsoft Edge"},
    {R"(C:\Program Files\JetBrains\IntelliJ IDEA 2024.2\bin\idea64.exe)", "IntelliJ IDEA"},
    {R"(C:\Program Files\Mozilla Firefox\firefox.exe)", "Firefox"},
    {R"(C:\Users\alex\AppData\Local\Figma\app-124.4.7\Figma.exe)", "Figma"},
    {R"(C:\Program Files\Microsoft Office\root\Office16\WINWORD.EXE)", "Microsoft Word"},
    {R"(C:\Program Files\Microsoft Office\root\Office16\EXCEL.EXE)", "Microsoft Excel"},
    {R"(C:\Users\alex\AppData\Roaming\Spotify\Spotify.exe)", "Spotify"},
    {R"(C:\Users\alex\AppData\Local\Programs\Notion\Notion.exe)", "Notion"},
    {R"(C:\Users\alex\AppData\Local\Discord\app-1.0.9163\Discord.exe)", "Discord"},
    {R"(C:\Program Files\Microsoft Office\root\Office16\POWERPNT.EXE)", "Microsoft PowerPoint"},
    {R"(C:\Users\alex\AppData\Local\Programs\obsidian\Obsidian.exe)", "Obsidian"},
    {R"(C:\Program Files\Notepad++\notepad++.exe)", "Notepad++"},
    {R"(C:\Program Files\PowerShell\7\pwsh.exe)", "PowerShell 7"},
    {R"(C:\Users\alex\AppData\Local\Postman\app-11.2.0\Postman.exe)", "Postman"},
    {R"(C:\Program Files\Docker\Docker\Docker Desktop.exe)", "Docker Desktop"},
    {R"(C:\Windows\System32\notepad.exe)", "Notepad"},
    {R"(C:\Users\alex\AppData\Local\1Password\app\8\1Password.exe)", "1Password"},
    {R"(C:\Program Files\Microsoft Visual Studio\2022\Community\Common7\IDE\devenv.exe)",
     "Microsoft Visual Studio 2022"},
    {R"(C:\Users\alex\AppData\Local\GitHubDesktop\app-3.4.3\GitHubDesktop.exe)", "GitHub Desktop"},
    {R"(C:\Windows\System32\Taskmgr.exe)", "Task Manager"},
    {R"(C:\Users\alex\AppData\Roaming\Zoom\bin\Zoom.exe)", "Zoom Workplace"},
    {R"(C:\Program Files\Microsoft Office\root\Office16\ONENOTE.EXE)", "OneNote"},
    {R"(C:\Program Files\Adobe\Acrobat DC\Acrobat\Acrobat.exe)", "Adobe Acrobat"},
    {R"(C:\Windows\ImmersiveControlPanel\SystemSettings.exe)", "Settings"},
    {R"(C:\Windows\System32\cmd.exe)", "Windows Command Processor"},
    {R"(C:\Program Files\VideoLAN\VLC\vlc.exe)", "VLC media player"},
    {R"(C:\Program Files (x86)\Steam\steam.exe)", "Steam"},
    {R"(C:\Users\alex\AppData\Roaming\Telegram Desktop\Telegram.exe)", "Telegram Desktop"},
    {R"(C:\Program Files\WindowsApps\5319275A.WhatsAppDesktop_2.2440.9.0_x64__cv1g1gvanyjgm\WhatsApp.exe)",
     "WhatsApp"},
    {R"(C:\Program Files\KeePassXC\KeePassXC.exe)", "KeePassXC"},
    {R"(C:\Program Files\Sublime Text\sublime_text.exe)", "Sublime Text"},
    {R"(C:\Program Files\JetBrains\PyCharm 2024.2\bin\pycharm64.exe)", "PyCharm"},
    {R"(C:\Program Files\DBeaver\dbeaver.exe)", "DBeaver"},
    {R"(C:\Program Files\WindowsApps\Microsoft.WindowsCalculator_11.2405.2.0_x64__8wekyb3d8bbwe\CalculatorApp.exe)",
     "Calculator"},
    {R"(C:\Program Files\Adobe\Adobe Photoshop 2025\Photoshop.exe)", "Adobe Photoshop 2025"},
    {R"(C:\Windows\System32\WindowsPowerShell\v1.0\powershell.exe)", "Windows PowerShell"},
    {R"(C:\Program Files\paint.net\paintdotnet.exe)", "paint.net"},
    {R"(C:\Program Files\WindowsApps\Microsoft.OutlookForWindows_1.2024.1018.300_x64__8wekyb3d8bbwe\olk.exe)",
     "Outlook (new)"},
    {R"(C:\Program Files\7-Zip\7zFM.exe)", "7-Zip File Manager"},
    {R"(C:\Program Files\Microsoft OneDrive\OneDrive.exe)", "Microsoft OneDrive"},
    {"", kProtectedDisplayName},
    {R"(C:\Program Files\BraveSoftware\Brave-Browser\Application\brave.exe)", "Brave"},
    {R"(C:\Users\alex\AppData\Local\Programs\cursor\Cursor.exe)", "Cursor"},
    {R"(C:\Program Files\Git\git-bash.exe)", "Git Bash"},
    {R"(C:\Program Files\JetBrains\Rider 2024.2\bin\rider64.exe)", "JetBrains Rider"},
    {R"(C:\Program Files\Mozilla Thunderbird\thunderbird.exe)", "Thunderbird"},
    {R"(C:\Program Files (x86)\Adobe\Acrobat Reader DC\Reader\AcroRd32.exe)", "Adobe Acrobat Reader DC"},
    {R"(C:\Program Files\WindowsApps\Microsoft.Paint_11.2408.30.0_x64__8wekyb3d8bbwe\PaintApp\mspaint.exe)",
     "Paint"},
    {R"(C:\Program Files\Blender Foundation\Blender 4.2\blender.exe)", "Blender"},
    {R"(C:\Users\alex\AppData\Local\Programs\signal-desktop\Signal.exe)", "Signal"},
    {R"(C:\Program Files\JetBrains\WebStorm 2024.2\bin\webstorm64.exe)", "WebStorm"},
    {R"(C:\Program Files\Beyond Compare 5\BCompare.exe)", "Beyond Compare"},
    {R"(C:\Program Files\PowerToys\PowerToys.exe)", "PowerToys"},
    {R"(C:\Program Files\Everything\Everything.exe)", "Everything"},
    {R"(C:\Users\alex\AppData\Local\Programs\todoist\Todoist.exe)", "Todoist"},
    {R"(C:\Users\alex\AppData\Local\Programs\linear\Linear.exe)", "Linear"},
    {R"(C:\Program Files\Adobe\Adobe Illustrator 2025\Support Files\Contents\Windows\Illustrator.exe)",
     "Adobe Illustrator 2025"},
    {R"(C:\Program Files\Inkscape\bin\inkscape.exe)", "Inkscape"},
    {R"(C:\Program Files\GIMP 2\bin\gimp-2.10.exe)", "GNU Image Manipulation Program"},
    {R"(C:\Program Files\ShareX\ShareX.exe)", "ShareX"},
    {R"(C:\Program Files\OBS Studio\bin\64bit\obs64.exe)", "OBS Studio"},
    {R"(C:\Program Files\JetBrains\CLion 2024.2\bin\clion64.exe)", "CLion"},
    {R"(C:\Program Files\JetBrains\GoLand 2024.2\bin\goland64.exe)", "GoLand"},
    {R"(C:\Users\alex\AppData\Local\Programs\Zed\zed.exe)", "Zed"},
    {R"(C:\Program Files\Neovim\bin\nvim-qt.exe)", "Neovim Qt"},
    {R"(C:\Users\alex\AppData\Local\Vivaldi\Application\vivaldi.exe)", "Vivaldi"},
    {R"(C:\Users\alex\AppData\Local\Programs\Opera\opera.exe)", "Opera"},
    {R"(C:\Program Files\WindowsApps\TheBrowserCompany.Arc_1.36.1.0_x64__ttt1ap7aakyb4\Arc.exe)", "Arc"},
    {R"(C:\Users\alex\AppData\Local\Microsoft\Teams\current\Teams.exe)", "Microsoft Teams (classic)"},
    {R"(C:\Program Files\Adobe\Adobe After Effects 2025\Support Files\AfterFX.exe)", "Adobe After Effects 2025"},
    {R"(C:\Program Files\Affinity\Designer 2\Affinity.exe)", "Affinity Designer 2"},
    {R"(C:\Program Files\Adobe\Adobe XD\XD.exe)", "Adobe XD"},
    {R"(C:\Program Files\WindowsApps\4DF9E0F8.Netflix_6.99.5.0_x64__mcm4njqhnhss8\Netflix.exe)", "Netflix"},
    {R"(C:\Program Files (x86)\Epic Games\Launcher\Portal\Binaries\Win64\EpicGamesLauncher.exe)",
     "Epic Games Launcher"},
    {R"(C:\Windows\System32\mmc.exe)", "Microsoft Management Console"},
    {R"(C:\Windows\System32\control.exe)", "Control Panel"},
    {R"(C:\Program Files\WinRAR\WinRAR.exe)", "WinRAR"},
    {R"(C:\Program Files\qBittorrent\qbittorrent.exe)", "qBittorrent"},
    {R"(C:\Program Files\Calibre2\calibre.exe)", "calibre"},
    {R"(C:\Program Files\iTunes\iTunes.exe)", "iTunes"},
    {R"(C:\Program Files\Audacity\Audacity.exe)", "Audacity"},
    {R"(C:\Program Files\Microsoft SQL Server Management Studio 20\Common7\IDE\Ssms.exe)",
     "SQL Server Management Studio"},
    {R"(C:\Program Files\Wireshark\Wireshark.exe)", "Wireshark"},
    {R"(C:\Program Files\PuTTY\putty.exe)", "PuTTY"},
    {R"(C:\Program Files\FileZilla FTP Client\filezilla.exe)", "FileZilla"},
    {R"(C:\Program Files\WinSCP\WinSCP.exe)", "WinSCP"},
    {R"(C:\Program Files\Oracle\VirtualBox\VirtualBox.exe)", "Oracle VirtualBox"},
    {R"(C:\Windows\System32\SnippingTool.exe)", "Snipping Tool"},
    {R"(C:\Program Files\WindowsApps\Microsoft.ZuneMusic_11.2408.4.0_x64__8wekyb3d8bbwe\Microsoft.Media.Player.exe)",
     "Media Player"},
    {R"(C:\Program Files\WindowsApps\Microsoft.Windows.Photos_2024.11080.14001.0_x64__8wekyb3d8bbwe\Photos.exe)",
     "Photos"},
    {R"(C:\Users\alex\AppData\Local\Programs\DeepL\DeepL.exe)", "DeepL"},
    {R"(C:\Users\alex\AppData\Local\Programs\Miro\Miro.exe)", "Miro"},
    {R"(C:\Users\alex\AppData\Local\Programs\Trello\Trello.exe)", "Trello"},
    {R"(C:\Users\alex\AppData\Local\Programs\Bitwarden\Bitwarden.exe)", "Bitwarden"},
    {R"(C:\Program Files\Dropbox\Client\Dropbox.exe)", "Dropbox"},
    {R"(C:\Program Files\Google\Drive File Stream\105.0.2.0\GoogleDriveFS.exe)", "Google Drive"},
    {R"(C:\Program Files\Greenshot\Greenshot.exe)", "Greenshot"},
    {R"(C:\Program Files\TortoiseGit\bin\TortoiseGitProc.exe)", "TortoiseGit"},
    {R"(C:\Users\alex\AppData\Local\Fork\Fork.exe)", "Fork"},
    {R"(C:\Users\alex\AppData\Local\SourceTree\app-3.4.20\SourceTree.exe)", "Sourcetree"},
    {R"(C:\Users\alex\AppData\Local\insomnia\app-10.1.1\Insomnia.exe)", "Insomnia"},
    {R"(C:\Users\alex\AppData\Local\MongoDBCompass\MongoDBCompass.exe)", "MongoDB Compass"},
    {R"(C:\Program Files\pgAdmin 4\runtime\pgAdmin4.exe)", "pgAdmin 4"},
    {R"(C:\Program Files\Android\Android Studio\bin\studio64.exe)", "Android Studio"},
    {R"(C:\Program Files\Unity\Hub\Unity Hub.exe)", "Unity Hub"},
    {R"(C:\Program Files\Epic Games\UE_5.4\Engine\Binaries\Win64\UnrealEditor.exe)", "Unreal Editor"},
    {R"(C:\Program Files\Autodesk\AutoCAD 2025\acad.exe)", "AutoCAD 2025"},
    {R"(C:\Program Files\Ableton\Live 12 Suite\Program\Ableton Live 12 Suite.exe)", "Ableton Live 12 Suite"},
    {R"(C:\Program Files\Blackmagic Design\DaVinci Resolve\Resolve.exe)", "DaVinci Resolve"},
    {R"(C:\Program Files\Adobe\Adobe Premiere Pro 2025\Adobe Premiere Pro.exe)", "Adobe Premiere Pro 2025"},
    {R"(C:\Program Files\Adobe\Adobe Lightroom Classic\Lightroom.exe)", "Adobe Lightroom Classic"},
    {R"(C:\Program Files\darktable\bin\darktable.exe)", "darktable"},
    {R"(C:\Program Files\Krita (x64)\bin\krita.exe)", "Krita"},
    {R"(C:\Program Files\LibreOffice\program\soffice.exe)", "LibreOffice"},
    {R"(C:\Users\alex\AppData\Local\SumatraPDF\SumatraPDF.exe)", "SumatraPDF"},
    {R"(C:\Program Files\Foxit Software\Foxit PDF Reader\FoxitPDFReader.exe)", "Foxit PDF Reader"},
    {R"(C:\Program Files\Zotero\zotero.exe)", "Zotero"},
    {R"(C:\Program Files\Anki\anki.exe)", "Anki"},
    {R"(C:\Program Files\Xmind\Xmind.exe)", "Xmind"},
    {R"(C:\Program Files\Typora\Typora.exe)", "Typora"},
    {R"(C:\Users\alex\AppData\Local\Programs\Joplin\Joplin.exe)", "Joplin"},
    {R"(C:\Users\alex\AppData\Local\Logseq\Logseq.exe)", "Logseq"},
    {R"(C:\Program Files (x86)\Battle.net\Battle.net.exe)", "Battle.net"},
    {R"(C:\Program Files (x86)\GOG Galaxy\GalaxyClient.exe)", "GOG GALAXY"},
    {R"(C:\Program Files\Electronic Arts\EA Desktop\EA Desktop\EADesktop.exe)", "EA app"},
    {R"(C:\Program Files (x86)\Ubisoft\Ubisoft Game Launcher\UbisoftConnect.exe)", "Ubisoft Connect"},
    {R"(C:\Program Files (x86)\Steam\steamapps\common\Stardew Valley\Stardew Valley.exe)", "Stardew Valley"},
    {R"(C:\Program Files (x86)\Steam\steamapps\common\Factorio\bin\x64\factorio.exe)", "Factorio"},
    {R"(C:\Program Files\Plex\Plex\Plex.exe)", "Plex"},
    {R"(C:\Program Files\MPC-HC\mpc-hc64.exe)", "MPC-HC"},
    {R"(C:\Program Files\foobar2000\foobar2000.exe)", "foobar2000"},
    {R"(C:\Program Files\Kodi\kodi.exe)", "Kodi"},
    {R"(C:\Program Files\CPUID\CPU-Z\cpuz.exe)", "CPU-Z"},
    {R"(C:\Program Files\HWiNFO64\HWiNFO64.exe)", "HWiNFO64"},
    {R"(C:\Program Files\CrystalDiskInfo\DiskInfo64.exe)", "CrystalDiskInfo"},
    {R"(C:\Windows\regedit.exe)", "Registry Editor"},
    {R"(C:\Windows\System32\resmon.exe)", "Resource Monitor"},
    {R"(C:\Windows\System32\eventvwr.exe)", "Event Viewer"},
    {R"(C:\Program Files\Logitech\LogiOptionsPlus\logioptionsplus.exe)", "Logi Options+"},
    {R"(C:\Program Files\NVIDIA Corporation\NVIDIA app\CEF\NVIDIA app.exe)", "NVIDIA app"},
    {R"(C:\Users\alex\Downloads\rufus-4.6.exe)", "Rufus"},
    {R"(C:\Windows\System32\mstsc.exe)", "Remote Desktop Connection"},
    {R"(C:\Program Files\TeamViewer\TeamViewer.exe)", "TeamViewer"},
    {R"(C:\Program Files (x86)\AnyDesk\AnyDesk.exe)", "AnyDesk"},
    {R"(C:\Program Files\Sakura Editor\sakura.exe)", "サクラエディタ"},
    {R"(C:\Program Files\Übersetzer Pro\ÜbersetzerPro.exe)", "Übersetzer Pro"},
};

// One application that sessions can be drawn for. The id is a cache filled by application_id(),
// which spares later sessions the lookup.
struct DemoApp {
  std::string exe_key;
  std::string path;
  std::string name;
  std::string category;
  std::int64_t id = 0;  // 0 until its first session
};

// Takes the catalogue in order and continues with numbered fillers once it runs out: the first
// index past the catalogue gives "Contoso Utility 1", the next one 2. A count below the
// catalogue's size keeps just the most popular entries.
std::vector<DemoApp> demo_apps(int count) {
  std::vector<DemoApp> apps;
  for (int i = 0; i < count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    std::string path;
    std::string name;
    if (at < std::size(kCatalogue)) {
      path = kCatalogue[at].path;
      name = kCatalogue[at].name;
    } else {
      const std::string n = std::to_string(at - std::size(kCatalogue) + 1);
      path = R"(C:\Program Files\Contoso\Utility )" + n + R"(\utility)" + n + ".exe";
      name = "Contoso Utility " + n;
    }
    // The key is the lower-cased path while the stored path keeps its case; the entry without a
    // path gets the fixed protected key. The category depends on the key, so it is worked out
    // before the key is moved away.
    std::string exe_key = path.empty() ? std::string(kProtectedExeKey) : unicode_lowercase(path);
    std::string category(category_for_exe_key(exe_key));
    apps.push_back({std::move(exe_key), std::move(path), std::move(name), std::move(category), 0});
  }
  return apps;
}

// Only the engine's raw output is fixed by the C++ standard, so every draw below
// is integer arithmetic on it: the same seed gives the same rows on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  // Both ends are included, and high must not be below low: high = low - 1 would make the divisor
  // zero. between(85, 115) takes the engine's output modulo 31 and adds 85. Each call uses up one
  // engine output even when low equals high, so adding, removing or reordering calls changes all
  // the data that follows.
  std::int64_t between(std::int64_t low, std::int64_t high) {
    return low + static_cast<std::int64_t>(engine_() % static_cast<std::uint64_t>(high - low + 1));
  }
  // percent(35) holds for the draws 0 to 34 out of 0 to 99.
  bool percent(int chance) { return between(0, 99) < chance; }

 private:
  std::mt19937_64 engine_;
};

// A weighted range: draw() picks a band by its weight, then a value from low_ms to high_ms, both
// included.
struct Band {
  int weight;
  std::int64_t low_ms;
  std::int64_t high_ms;
};

// Mostly quick glances and short bursts, now and then a long stretch of focus.
constexpr Band kSessionLengths[] = {
    {35, 1'000, 8'000}, {30, 8'000, 45'000}, {22, 45'000, 180'000}, {10, 180'000, 720'000}, {3, 720'000, 2'400'000},
};
// The tracker closes one session at the very millisecond the next starts; small gaps
// come from sampling, longer ones from short breaks and idle time.
constexpr Band kGaps[] = {{72, 0, 0}, {14, 1, 2'500}, {13, 3'000, 45'000}, {1, 300'000, 1'200'000}};

// Uses two random numbers, one for the band and one for the value in it. With kGaps, whose weights
// add up to 100, a pick of 80 is not below 72, becomes 8, and is below 14, so the gap is 1 to
// 2,500 ms. The bands must not be empty and their weights must add up to more than zero.
std::int64_t draw(Random& random, std::span<const Band> bands) {
  int total = 0;
  for (const Band& band : bands) total += band.weight;
  std::int64_t pick = random.between(0, total - 1);
  for (const Band& band : bands) {
    if (pick < band.weight) return random.between(band.low_ms, band.high_ms);
    pick -= band.weight;
  }
  // Not reached while the weights are positive, because pick starts below their total.
  return bands.back().low_ms;
}

// Counts up to the largest root whose square does not exceed the value: 8 gives 2 and 9 gives 3.
// Staying with integers keeps floating-point rounding out of the weights.
std::int64_t integer_sqrt(std::int64_t value) {
  std::int64_t root = 0;
  while ((root + 1) * (root + 1) <= value) ++root;
  return root;
}

// Per cent of the weekday weight an application of the category gets on a weekend.
std::int64_t weekend_percent(std::string_view category) {
  if (category == "Entertainment") return 400;
  if (category == "Browsing") return 200;
  if (category == "Communication") return 60;
  if (category == "Development") return 25;
  if (category == "Productivity") return 40;
  if (category == "Design") return 80;
  // A category not named above weighs the same on all days.
  return 100;
}

// A stretch of time that sessions may fill; none of them runs past end_ms.
struct Block {
  std::int64_t start_ms;
  std::int64_t end_ms;
};

// A working day's blocks, and how much of today a first look needs to show the product.
constexpr std::int64_t kUsualDayMs = 9 * 3'600'000;
// Less usual working time than this before the cut-off makes today an early one. The replacement
// block then reaches back three times this long, so three hours.
constexpr std::int64_t kEarlyTodayMs = 3'600'000;

// The number of values bound for the statement below. write_session() asserts it next to its bind
// calls, so the column list, the placeholders and the binds have to change together.
constexpr int kSessionInsertColumns = 4;
constexpr const char* kInsertDemoSession =
    "INSERT INTO activity_sessions (application_id, started_at, ended_at, duration_seconds) "
    "VALUES (?1, ?2, ?3, ?4)";

// Holds the state of a single run: the cursor, the stop flag and the cached ids are not reset, so
// a second run needs a new object.
class DemoWriter {
 public:
  // At least one application is made whatever the options ask for, because pick_app() reads the
  // last cumulative weight and needs it to be above zero.
  DemoWriter(Connection& db, const DemoDataOptions& options)
      : db_(db), options_(options), random_(options.seed), apps_(demo_apps(std::max(options.applications, 1))) {
    std::int64_t weekday_total = 0;
    std::int64_t weekend_total = 0;
    for (std::size_t rank = 0; rank < apps_.size(); ++rank) {
      // Starting at 4 avoids a division by zero at rank 0 and flattens the top of the curve. Rank
      // 0 weighs 10,000,000 / (4 * 2) = 1,250,000 and rank 5 weighs 10,000,000 / (9 * 3) =
      // 370,370.
      const auto r = static_cast<std::int64_t>(rank) + 4;
      const std::int64_t weight = 10'000'000 / (r * integer_sqrt(r));  // a long tail, as in Zipf's law
      weekday_total += weight;
      // Multiplied before dividing, so that little is lost to rounding: 1,250,000 at 25 per cent
      // adds 312,500.
      weekend_total += weight * weekend_percent(apps_[rank].category) / 100;
      // Running totals give each application the range from the previous total up to its own,
      // which pick_app() searches with one random ticket.
      weekday_cumulative_.push_back(weekday_total);
      weekend_cumulative_.push_back(weekend_total);
    }
  }

  Result<DemoDataStats> run() {
    // One transaction covers the whole run: a day that fails returns before the commit, and SQLite
    // need not make every single insert durable.
    auto transaction = sqlite::Transaction::begin(db_);
    if (!transaction) return pass_on(transaction);
    const std::chrono::sys_days last{options_.last_day};
    // Oldest day first, because sessions are only ever added after cursor_ms_. With three days and
    // the 10th as the last, i runs 2, 1, 0 and fills the 8th, 9th and 10th.
    for (int i = options_.days - 1; i >= 0 && !stopped_; --i) {
      if (auto done = fill_day(std::chrono::year_month_day{last - std::chrono::days{i}}); !done) {
        return pass_on(done);
      }
    }
    // Also reached after stopped_ ended the loop, since hitting the cut-off is a normal end.
    if (auto done = transaction->commit(); !done) return pass_on(done);
    return stats_;
  }

 private:
  [[nodiscard]] Result<void> fill_day(std::chrono::year_month_day day) {
    const std::chrono::weekday weekday{std::chrono::sys_days{day}};
    // Set before anything else, because day_blocks() and pick_app() both read it.
    weekend_ = weekday == std::chrono::Saturday || weekday == std::chrono::Sunday;
    std::vector<Block> blocks = day_blocks(day);

    // Weekdays carry 7/6 of the average, weekends 7/12, so a week averages sessions_per_day.
    std::int64_t target = static_cast<std::int64_t>(options_.sessions_per_day) * (weekend_ ? 7 : 14) / 12;
    // Varies the day by up to 15 per cent either way. At 120 sessions per day, a weekday's 140
    // becomes 119 to 161 and a weekend day's 70 becomes 59 to 80.
    target = target * random_.between(85, 115) / 100;

    // Seeded before the day's usual work began, today would be empty: the
    // demo's today is then the hours just before it was seeded.
    const auto early = early_today(day, blocks);
    if (early) {
      blocks = {*early};
      // Scales the target to the window's share of a usual day: with 140 sessions and the full
      // three hours, 140 * 3 / 9 gives 46. At least one is kept so that a very short window still
      // gets a session.
      target = std::max<std::int64_t>(1, target * (early->end_ms - early->start_ms) / kUsualDayMs);
    }

    std::int64_t open_ms = 0;
    for (const Block& block : blocks) open_ms += std::max<std::int64_t>(0, block.end_ms - block.start_ms);
    for (const Block& block : blocks) {
      if (open_ms <= 0 || stopped_) break;
      // Each block gets sessions in proportion to its length. A target of 140 over blocks of three
      // and five hours gives 52 and 87; the fraction lost to rounding is not made up.
      const std::int64_t count = target * (block.end_ms - block.start_ms) / open_ms;
      if (auto done = fill_block(block, count); !done) return done;
    }
    // The application in front when the demo was seeded is still open then.
    if (early) return reach(options_.not_after_ms);
    return {};
  }

  // Adds a last session that ends exactly at the given time. It starts 20 minutes earlier, or 2
  // seconds after the previous session if that is later: with the cursor 15 minutes before the end
  // it lasts 14 minutes 58 seconds. If less than that pause is left, nothing is written.
  [[nodiscard]] Result<void> reach(std::int64_t end) {
    const std::int64_t start = std::max(cursor_ms_ + 2'000, end - 20 * 60'000);
    if (start >= end) return {};
    if (auto done = write_session(pick_app(last_app_), start, end); !done) return done;
    cursor_ms_ = end;
    // The data now touches the cut-off, so run() must not go on to a later day.
    stopped_ = true;
    return {};
  }

  // Returns the replacement block if the cut-off falls on this day and leaves less than an hour of
  // the usual blocks before it, and nothing otherwise. With a block starting at 8:30 and a cut-off
  // at 9:00, only 30 minutes count, so the result is 6:00 to 9:00.
  std::optional<Block> early_today(std::chrono::year_month_day day, const std::vector<Block>& blocks) const {
    const std::int64_t cut = options_.not_after_ms;
    // The largest value stands for no cut-off at all and is ruled out before it is converted to a
    // day.
    if (cut == std::numeric_limits<std::int64_t>::max() || local_day_of(cut) != day) return std::nullopt;
    std::int64_t before_cut = 0;
    // A block that starts after the cut-off would count as negative time, hence the lower limit of
    // zero.
    for (const Block& block : blocks) before_cut += std::max<std::int64_t>(0, std::min(block.end_ms, cut) - block.start_ms);
    if (before_cut >= kEarlyTodayMs) return std::nullopt;
    const std::int64_t midnight = local_time_ms(day, 0);
    // At midnight itself the day has no time yet that could be filled.
    if (cut <= midnight) return std::nullopt;
    // Never reaches into the day before: a cut-off at 1:30 gives 0:00 to 1:30.
    return Block{std::max(midnight, cut - 3 * kEarlyTodayMs), cut};
  }

  // Times are minutes after local midnight, and each jitter is the most that can be added to one.
  // The ranges are chosen so that blocks come in time order and cannot overlap: a weekday morning
  // ends by 12:30 and the afternoon starts at 12:45 or later.
  std::vector<Block> day_blocks(std::chrono::year_month_day day) {
    std::vector<Block> blocks;
    auto add = [&](int start_minute, int start_jitter, int end_minute, int end_jitter) {
      // Braced initialisation evaluates left to right, so the draws keep their order.
      blocks.push_back(Block{local_time_ms(day, start_minute + static_cast<int>(random_.between(0, start_jitter))),
                             local_time_ms(day, end_minute + static_cast<int>(random_.between(0, end_jitter)))});
    };
    if (!weekend_) {
      add(8 * 60, 60, 12 * 60, 30);
      add(12 * 60 + 45, 30, 17 * 60, 90);
      if (random_.percent(35)) add(20 * 60, 60, 21 * 60 + 30, 195);  // may run past midnight
    } else {
      // Each weekend block has its own chance, so about 2.4 per cent of weekend days (0.30 * 0.40
      // * 0.20) get none and stay empty.
      if (random_.percent(70)) add(10 * 60, 60, 12 * 60 + 30, 60);
      if (random_.percent(60)) add(14 * 60, 60, 17 * 60, 60);
      if (random_.percent(80)) add(19 * 60 + 30, 60, 22 * 60 + 30, 135);
    }
    return blocks;
  }

  // Draws all sessions of the block first, because fit() needs their totals to scale them, and
  // only then places and writes them. The count is an upper limit: sessions that no longer fit are
  // dropped.
  [[nodiscard]] Result<void> fill_block(const Block& block, std::int64_t count) {
    // An evening may have run past midnight into this block's day, so filling starts no earlier
    // than the last session's end.
    const std::int64_t begin = std::max(block.start_ms, cursor_ms_);
    const std::int64_t available = block.end_ms - begin;
    if (count <= 0 || available <= 0) return {};

    std::vector<std::size_t> picks;
    std::vector<std::int64_t> lengths;
    std::vector<std::int64_t> gaps;
    // Before the first session this is the largest index value, which matches no application, so
    // the first pick is not taken for a repeat.
    std::size_t previous = last_app_;
    for (std::int64_t i = 0; i < count; ++i) {
      const std::size_t app = pick_app(previous);
      std::int64_t gap = draw(random_, kGaps);
      // The tracker never splits one application's stretch without a pause in between.
      if (app == previous && gap < 1'000) gap = random_.between(1'000, 4'000);
      picks.push_back(app);
      lengths.push_back(draw(random_, kSessionLengths));
      gaps.push_back(gap);
      previous = app;
    }
    fit(lengths, gaps, available);

    std::int64_t t = begin;
    for (std::size_t i = 0; i < picks.size(); ++i) {
      const std::int64_t start = t + gaps[i];
      // Scaling is not exact, so the block can be full before the picks run out.
      if (start >= block.end_ms) break;
      std::int64_t end = std::min(start + lengths[i], block.end_ms);
      // A session that would cross the cut-off is shortened to end there and becomes the last one.
      if (end > options_.not_after_ms) {
        end = options_.not_after_ms;
        stopped_ = true;
      }
      // With the end cut back, a session that would have started at or after the cut-off has no
      // length left and is not written.
      if (end <= start) {
        stopped_ = true;
        break;
      }
      if (auto done = write_session(picks[i], start, end); !done) return done;
      // The next gap counts from here; a gap of 0 makes the next session start at the very
      // millisecond this one ended.
      t = end;
      if (stopped_) break;
    }
    // Left at the last written end, not at the block's, for the next block and reach() to continue
    // from.
    cursor_ms_ = t;
    return {};
  }

  // Scales the drawn lengths so that the sessions and gaps fill most of the block.
  static void fit(std::vector<std::int64_t>& lengths, std::vector<std::int64_t>& gaps, std::int64_t available) {
    std::int64_t gap_sum = 0;
    for (const std::int64_t gap : gaps) gap_sum += gap;
    // Gaps may take half the block at most. In 60 minutes with 45 minutes of gaps each one is
    // scaled by 30/45, so a gap of 9 minutes becomes 6.
    if (gap_sum > available / 2) {
      for (std::int64_t& gap : gaps) gap = gap * (available / 2) / gap_sum;
      // The scaled gaps were rounded down, so their real sum is this or slightly less.
      gap_sum = available / 2;
    }
    std::int64_t length_sum = 0;
    for (const std::int64_t length : lengths) length_sum += length;
    // Sessions and gaps aim at 95 per cent of the block, but lengths grow to three times the drawn
    // ones at most, so a few short sessions do not swell to fill hours. With 3,600,000 ms
    // available, 600,000 of gaps and 500,000 of lengths, the limit is 1,500,000 rather than
    // 2,820,000.
    const std::int64_t room = std::min(available * 95 / 100 - gap_sum, 3 * length_sum);
    // Protects the division below; the lengths then stay as drawn and fill_block() cuts them at
    // the block's end.
    if (length_sum <= 0 || room <= 0) return;
    // The lower limit lies between 1,000 and 1,999 ms and varies with the drawn length, so
    // sessions that shrink a lot do not all come out equal. A length of 8,400 scaled to a tenth
    // would be 840 and becomes 1,400. These limits can push the total above the room.
    for (std::int64_t& length : lengths) length = std::max<std::int64_t>(1'000 + length % 1'000, length * room / length_sum);
  }

  std::size_t pick_app(std::size_t previous) {
    // Back to something used a moment ago: the A-B-A pattern of real work.
    if (!recent_.empty() && random_.percent(45)) {
      const std::size_t app = recent_[static_cast<std::size_t>(random_.between(0, static_cast<std::int64_t>(recent_.size()) - 1))];
      // The application just used is accepted again in one of ten such cases; otherwise the
      // weighted draw below decides, which may still return it.
      if (app != previous || random_.percent(10)) return remember(app);
    }
    const auto& cumulative = weekend_ ? weekend_cumulative_ : weekday_cumulative_;
    const std::int64_t ticket = random_.between(0, cumulative.back() - 1);
    // Finds the first total above the ticket. With totals 10, 15 and 18, ticket 9 gives index 0,
    // ticket 10 gives index 1 and ticket 17 gives index 2. The ticket stays below the last total,
    // so there is always a hit.
    const auto hit = std::ranges::upper_bound(cumulative, ticket);
    return remember(static_cast<std::size_t>(hit - cumulative.begin()));
  }

  // Moves the application to the front without keeping a duplicate: picking B from A, B, C leaves
  // B, A, C. The list holds five at most, and the oldest drops out.
  std::size_t remember(std::size_t app) {
    std::erase(recent_, app);
    recent_.insert(recent_.begin(), app);
    if (recent_.size() > 5) recent_.pop_back();
    return app;
  }

  [[nodiscard]] Result<void> write_session(std::size_t app_index, std::int64_t start, std::int64_t end) {
    // The application's id comes first because the session row refers to it; the start serves as
    // the first-seen time should the application be new.
    auto id = application_id(app_index, start);
    if (!id) return pass_on(id);
    auto statement = db_.prepare_cached(kInsertDemoSession);
    if (!statement) return pass_on(statement);
    static_assert(kSessionInsertColumns == 4);
    // The duration is stored in whole seconds, rounded down: 2,999 ms counts as 2.
    statement->bind(1, *id).bind(2, start).bind(3, end).bind(4, (end - start) / 1000);
    if (auto done = statement->run(); !done) return done;
    // Updated only after the insert succeeded, so it names the application of the last session
    // really written, not merely of the last pick.
    last_app_ = app_index;
    stats_.sessions_added += 1;
    return {};
  }

  // Returns the cached id, else that of a row already in the database, else that of a new row. An
  // application found there keeps its row and is not counted as added.
  [[nodiscard]] Result<std::int64_t> application_id(std::size_t app_index, std::int64_t first_seen_at) {
    DemoApp& app = apps_[app_index];
    if (app.id != 0) return app.id;
    auto existing = find_application_id(db_, app.exe_key);
    if (!existing) return pass_on(existing);
    // Two layers: the result tells whether the query worked, the optional inside it whether there
    // is such a row.
    if (*existing) {
      app.id = **existing;
      return app.id;
    }
    // Days are filled in time order, so the session that causes the insert is the application's
    // earliest in this run.
    auto inserted = insert_application(db_, app.exe_key, app.name, app.path, app.category, first_seen_at);
    if (!inserted) return pass_on(inserted);
    app.id = *inserted;
    stats_.applications_added += 1;
    return app.id;
  }

  Connection& db_;
  // Held by reference, so the options must outlive the writer.
  const DemoDataOptions& options_;
  Random random_;
  std::vector<DemoApp> apps_;
  // Same order and size as apps_, so an index found in either list is an index into apps_.
  std::vector<std::int64_t> weekday_cumulative_;
  std::vector<std::int64_t> weekend_cumulative_;
  // Indices into apps_, the latest pick first.
  std::vector<std::size_t> recent_;
  std::size_t last_app_ = static_cast<std::size_t>(-1);
  // Sessions may start from here on. The smallest value means nothing is written yet and lets the
  // first block begin at its own start.
  std::int64_t cursor_ms_ = std::numeric_limits<std::int64_t>::min();
  bool weekend_ = false;
  // Once set, no further block or day is filled.
  bool stopped_ = false;
  DemoDataStats stats_;
};

}  // namespace

Result<DemoDataStats> generate_demo_data(Connection& db, const DemoDataOptions& options) {
  // Nothing to generate, so no transaction is opened.
  if (options.days <= 0 || options.sessions_per_day <= 0) return DemoDataStats{};
  DemoWriter writer(db, options);
  return writer.run();
}

}  // namespace hourloom
