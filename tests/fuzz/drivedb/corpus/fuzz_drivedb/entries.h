{ "DEFAULT", "-", "-", "", "-v 194,tempminmax -v 9,msec24hour32 -v 1,raw24/raw32:210zr54" },
/* c */ { "Fam" "ily", "FIXTURE[0-9]+DM.*", "FX.*", "warn\n", "-v 7,raw48:54321 -F xerrorlba" },
{ "USB: x; y", "0x1234:0x5(67|78)", "0x02.*", "", "-d sat" },
