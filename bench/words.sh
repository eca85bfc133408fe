# Sourced by the benchmark scripts: the text they convert, made the same
# way everywhere so that their figures speak of the same words.

# The first n words (n given) of a fixed random run of common English
# words, one a line.
bench_words() {
  awk -v n="$1" 'BEGIN {
    srand(1)
    m = split("the of and to in is it that was he for on are as with his they at be this from have or by one had not but what all were when we there can an your which their said if do will each about how up out them then she many some so these would other into has more her two like him see time could no make than first been its who now people my made over did down only way find use may water long little very after words called just where most know", w, " ")
    for (i = 0; i < n; i++) print w[int(rand() * m) + 1]
  }'
}

# The same words as a text, 13 a sentence; with a second argument k, a
# separator "CHAPTER <number>" before every k-th word from the first.
bench_text() {
  bench_words "$1" | awk -v k="${2:-0}" '{
    i = NR - 1
    if (k > 0 && i % k == 0) printf "CHAPTER %d ", i / k + 1
    printf "%s", $0; printf (i % 13 == 12) ? ".\n" : " "
  }'
}
