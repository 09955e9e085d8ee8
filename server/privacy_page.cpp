#include "server/router.h"

namespace quizdor::server {

const std::string& PrivacyPage() {
    static const std::string page = R"html(<!DOCTYPE html>
<html lang="ro">
<head><meta charset="utf-8"><title>Quizdor – Politica de confidențialitate</title></head>
<body>
<h1>Politica de confidențialitate Quizdor</h1>
<p>Quizdor păstrează pe dispozitivul tău setările jocului, neuronii, realizările și
categoriile alese. Nimic din acestea nu părăsește dispozitivul.</p>
<h2>Jocul online</h2>
<p>Când joci online, serverul Quizdor primește identificatorul dispozitivului, porecla
aleasă, întrebările jocului și răspunsurile tale. Le folosim doar ca să desfășurăm jocul
și să îl arătăm celorlalți jucători. Jocurile mai vechi de 24 de ore nu mai apar în listă.</p>
<h2>Întrebări propuse</h2>
<p>Întrebările trimise prin formular sunt citite de un moderator; cele aprobate pot intra
în joc. Formularul nu cere date personale.</p>
<h2>Statistici și reclame</h2>
<p>Jocul trimite evenimente anonime de utilizare (ce ecran a fost deschis) și poate
afișa reclame. Poți refuza acestea din fereastra de consimțământ.</p>
<h2>Contact</h2>
<p>Pentru orice întrebare scrie-ne la feedback@quizdor.ro.</p>
</body>
</html>
)html";
    return page;
}

}  // namespace quizdor::server
