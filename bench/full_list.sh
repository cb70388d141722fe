# Sourced by the benchmark scripts: full_list FILE writes the list of a full table, 125
# students whose CIs fill every slot from its home slot (the first one 127, slot 0), as a
# CSV with export's header.
full_list() {
  printf 'ci,nombre,appat,apmat\n' >"$1"
  i=0
  while [ $i -lt 125 ]; do
    ci=$i; [ $i -eq 0 ] && ci=127
    printf '%s,Nombre%s,Paterno%s,Materno%s\n' $ci $i $i $i >>"$1"
    i=$((i + 1))
  done
}
