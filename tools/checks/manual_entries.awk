# The entries of a rendered manual page (groff with a margin of 40 and a
# body indent of 40 more, lines never broken): one line per entry,
# "SECTION<tab>TAG<tab>TEXT".
{ line[NR] = $0 }
END {
  margin = sprintf("%40s", ""); body = sprintf("%80s", "")
  for (i = 1; i <= NR; i++) {
    if (line[i] ~ /^[A-Z][A-Z ]*$/) { section = line[i]; continue }
    if (substr(line[i], 1, 40) != margin || substr(line[i], 41, 1) == " ") continue
    tag = ""; text = ""
    if (i < NR && substr(line[i + 1], 1, 80) == body) {
      tag = substr(line[i], 41)
    } else if (length(line[i]) > 80 && substr(line[i], 79, 2) == "  " && substr(line[i], 81, 1) != " ") {
      tag = substr(line[i], 41, 40); text = substr(line[i], 81)
    } else {
      continue  # a paragraph, no entry
    }
    for (j = i + 1; j <= NR && substr(line[j], 1, 80) == body; j++) text = text " " substr(line[j], 81)
    sub(/ +$/, "", tag)
    gsub(/  +/, " ", text)
    print section "\t" tag "\t" text
  }
}
