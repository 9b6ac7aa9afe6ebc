# Shared by the benchmark scripts (sourced, not run): the release build they
# measure and the generated GEDCOM files they read.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# bench_build DIR NAME TARGET...: configures a release build in DIR (no tests,
# no windows) and builds the targets with -j2 at most; the output goes to
# DIR/NAME-cmake.log and DIR/NAME-build.log. Gives 1 when either step fails,
# after the configure log or the end of the build log was shown.
bench_build() {
    local dir=$1 name=$2
    shift 2
    mkdir -p "$dir"
    if ! cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DKINLOOM_BUILD_TESTS=OFF -DKINLOOM_BUILD_UI=OFF >"$dir/$name-cmake.log" 2>&1; then
        cat "$dir/$name-cmake.log" >&2
        return 1
    fi
    if ! cmake --build "$dir" --target "$@" -j2 >"$dir/$name-build.log" 2>&1; then
        tail -n 30 "$dir/$name-build.log" >&2
        return 1
    fi
}

# generated_gedcom GENERATOR DIR PEOPLE SEED CHARSET: prints the path of a
# generated file of that many people, made when missing or older than the
# generator.
generated_gedcom() {
    local generator=$1 dir=$2 people=$3 seed=$4 charset=$5
    local file=$dir/people-$people-seed$seed-$charset.ged
    mkdir -p "$dir"
    if [ ! -s "$file" ] || [ "$generator" -nt "$file" ]; then
        "$generator" --people "$people" --seed "$seed" --charset "$charset" --output "$file.tmp" 2>/dev/null
        mv "$file.tmp" "$file"
    fi
    printf '%s\n' "$file"
}

# converted_database CLI GEDCOM: prints the path of the database of a
# generated GEDCOM file (beside it, .pdb for .ged), converted when missing
# or older than the file or the converter.
converted_database() {
    local cli=$1 ged=$2
    local pdb=${ged%.ged}.pdb work
    if [ ! -s "$pdb" ] || [ "$ged" -nt "$pdb" ] || [ "$cli" -nt "$pdb" ]; then
        work=$(mktemp -d)
        rm -f "$pdb"
        # --no: no question about the data-warning log.
        "$cli" --program-dir "$work" --output "$pdb" --no "$ged" >/dev/null 2>&1 ||
            { rm -rf "$work"; echo "the conversion of $ged failed" >&2; return 1; }
        rm -rf "$work"
    fi
    printf '%s\n' "$pdb"
}
