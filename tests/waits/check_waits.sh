#!/usr/bin/env bash
# The check of waits on time, shown on a scratch tree: waits on a state, short polls, a wait helper's
# own pause, timers that run a callback and listed waits pass; each planted wait, alone beside them,
# fails and is named, and so does a listed wait that is gone.
#   tests/waits/check_waits.sh <source folder>
set -euo pipefail
check=$(cd "$1" && pwd)/scripts/check-waits
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/tests/area" "$scratch/web/e2e" "$scratch/web/src/area" "$scratch/scripts"
cat >"$scratch/tests/area/fine_test.cpp" <<'CPP'
constexpr auto kPoll = 20ms;
bool eventually(const std::function<bool()>& done) {
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return true;
}
TEST(Area, Fine) {
    std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(kPoll);
    std::this_thread::sleep_for(delay);
    std::this_thread::sleep_for(300ms);
}
CPP
cat >"$scratch/web/e2e/fine.test.mjs" <<'JS'
const STEP_MS = 20_000;
export async function until(check) {
  while (!(await check())) await new Promise((r) => setTimeout(r, 100));
}
const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
await new Promise((r) => setTimeout(r, 20));
await page.waitForTimeout(50);
JS
printf 'tests/area/fine_test.cpp\tsleep_for(300ms)\n' >"$scratch/scripts/waits-to-mend.txt"
"$check" "$scratch" || { echo "waits on a state were refused" >&2; exit 1; }

planted=(
    'tests/area/planted_test.cpp|std::this_thread::sleep_for(std::chrono::milliseconds(600));'
    'tests/area/planted_test.cpp|std::this_thread::sleep_for(1s);  // and nothing after'
    'tests/area/planted.h|std::this_thread::sleep_for(std::chrono::seconds(2));'
    $'tests/area/planted_test.cpp|constexpr std::chrono::milliseconds kSettle{300};\nvoid f() { std::this_thread::sleep_for(kSettle); }'
    $'tests/area/planted_test.cpp|std::this_thread::sleep_for(\n    std::chrono::milliseconds(1\'000));'
    'web/e2e/planted.test.mjs|await page.waitForTimeout(300);'
    'web/e2e/planted.test.mjs|await new Promise((resolve) => setTimeout(resolve, 2_000));'
    $'web/e2e/planted.test.mjs|const SETTLE_MS = 250;\nawait new Promise((r) => setTimeout(r, SETTLE_MS));'
    'web/src/area/planted.test.ts|await sleep(120);'
)
for entry in "${planted[@]}"; do
    file=${entry%%|*} body=${entry#*|}
    printf '%s\n' "$body" >"$scratch/$file"
    if "$check" "$scratch" 2>"$scratch/err"; then
        echo "the check passed a planted wait:" >&2
        printf '%s\n' "$body" >&2
        exit 1
    fi
    grep -q "^$file:[0-9]*: waits on time" "$scratch/err" || { echo "the check did not name $file:" >&2; cat "$scratch/err" >&2; exit 1; }
    if grep -q "fine" "$scratch/err"; then
        echo "the check named a wait that is fine:" >&2
        cat "$scratch/err" >&2
        exit 1
    fi
    rm "$scratch/$file"
done

# A listed wait that was mended has to come off the list.
sed -i 's/sleep_for(300ms)/sleep_for(done)/' "$scratch/tests/area/fine_test.cpp"
if "$check" "$scratch" 2>"$scratch/err"; then echo "a gone wait stayed listed unnoticed" >&2; exit 1; fi
grep -q "is gone" "$scratch/err" || { cat "$scratch/err" >&2; exit 1; }
: >"$scratch/scripts/waits-to-mend.txt"
"$check" "$scratch"
echo "the check of waits on time refuses each planted wait and passes waits on a state"
