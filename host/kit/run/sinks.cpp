#include "host/kit/run/sinks.hpp"

namespace host {

namespace {

// Serves both interfaces at once: where they declare the same signature, as with sound() and
// idle(), one override answers for both.
class Absent final : public ListeningFile, public VideoRecording {
 public:
  explicit Absent(std::string why) : why_(std::move(why)) {}
  bool open(const ListeningFile::Settings&, pc::Tick, std::string* why) override { return refuse(why); }
  bool start(const VideoRecording::Settings&, const pc::Vga&, std::int64_t, std::string* why) override {
    return refuse(why);
  }
  bool isOpen() const override { return false; }
  bool active() const override { return false; }
  std::int64_t frames() const override { return 0; }
  // The interface returns a reference, so the empty path has to be a member that lives as long as
  // the object.
  const std::filesystem::path& file() const override { return none_; }
  const std::filesystem::path& keptAs() const override { return none_; }
  void sound(const std::uint8_t*, std::size_t, int, int, StereoGain, pc::Tick) override {}
  void idle(pc::Tick) override {}
  void frameShown(std::int64_t, const std::uint32_t*, int, int) override {}
  bool finish(pc::Tick, std::string* why, const std::string*) override { return refuse(why); }
  void stop(pc::Tick, const std::uint32_t*, int, int, pc::Tick, std::optional<std::string>) override {}
  std::vector<Result> finished(bool) override { return {}; }
  void abandon() override {}
  bool replacesFile() const override { return false; }
  std::optional<std::string> newFailure() override { return std::nullopt; }

 private:
  // Callers may pass no string for the reason; the result is false either way.
  bool refuse(std::string* why) const {
    if (why) *why = why_;
    return false;
  }
  std::string why_;
  std::filesystem::path none_;
};

}  // namespace

std::unique_ptr<ListeningFile> NoListeningFile(std::string why) { return std::make_unique<Absent>(std::move(why)); }

std::unique_ptr<VideoRecording> NoVideoRecording(std::string why) { return std::make_unique<Absent>(std::move(why)); }

}  // namespace host
