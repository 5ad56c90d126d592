export default function SharedRoute() {
  return (
    <div className="p-6">
      <h1 className="text-2xl font-semibold">Shared With Me</h1>
    </div>
  );
}
