// Wall time and answer size of the HLS filter on a media playlist with K keys of different key
// formats in force, one kept segment, one segment removed (a bracketed IPv6 address, dropped
// without network access) and N segments after it, for K = N = each size given: each of them is
// renumbered by the removal. "steady": no segment after the removed one sets a key; "rotating":
// each of them sets a new key of one of the K formats.
//
//   bench_hls_filter [sizes=100,200,400,800]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "checks/playlist_filter.hpp"

namespace {

// The first key has the identity format and takes the media sequence number as its IV.
std::string playlist(int keys, int segments, bool rotating) {
  std::string text = "#EXTM3U\n#EXT-X-VERSION:5\n#EXT-X-TARGETDURATION:4\n";
  text += "#EXT-X-KEY:METHOD=AES-128,URI=\"k0.key\"\n";
  for (int k = 1; k < keys; ++k) {
    text += "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://k" + std::to_string(k) +
            "\",KEYFORMAT=\"com.example.f" + std::to_string(k) + "\"\n";
  }
  text += "#EXTINF:4,\nfirst.ts\n#EXTINF:4,\nhttp://[::1]/gone.ts\n";
  for (int s = 0; s < segments; ++s) {
    if (rotating) {
      const int k = 1 + s % (keys - 1);
      text += "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://r" + std::to_string(s) +
              "\",KEYFORMAT=\"com.example.f" + std::to_string(k) + "\"\n";
    }
    text += "#EXTINF:4,\n" + std::to_string(s) + ".ts\n";
  }
  return text + "#EXT-X-ENDLIST\n";
}

std::vector<int> sizes(int argc, char** argv) {
  std::vector<int> out;
  std::stringstream list(argc > 1 ? argv[1] : "100,200,400,800");
  for (std::string item; std::getline(list, item, ',');) out.push_back(std::atoi(item.c_str()));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("%9s %6s %6s %12s %12s %10s\n", "keys", "K", "N", "input bytes", "output bytes",
              "seconds");
  for (bool rotating : {false, true}) {
    for (int n : sizes(argc, argv)) {
      const std::string text = playlist(n, n, rotating);
      const auto start = std::chrono::steady_clock::now();
      auto result = lumtra::checks::check_playlist(text, std::nullopt, std::nullopt);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      if (!result || result->loss != 1) {
        std::fprintf(stderr, "unexpected answer for K = N = %d\n", n);
        return 1;
      }
      std::printf("%9s %6d %6d %12zu %12zu %10.3f\n", rotating ? "rotating" : "steady", n, n,
                  text.size(), result->content.size(), took.count());
      std::fflush(stdout);
    }
  }
  return 0;
}
